#!/bin/sh
# Installs the Debian packages the project builds and tests with, when missing; given
# package names, those instead (scripts/windows-test.sh names its own).
# As root it runs apt-get itself; otherwise it prints the exact command and stops.
set -e
PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
libsqlite3-dev libre2-dev libxlsxwriter-dev libgtest-dev libgmock-dev libbenchmark-dev \
xvfb xauth fonts-dejavu-core clang libclang-rt-14-dev clang-format sqlite3 libminizip-dev xdg-utils \
libxcb1-dev openbox xdotool x11-apps netpbm strace locales-all python3-openpyxl libqcustomplot-dev qt6-svg-dev zlib1g-dev python3-pandas"
[ $# -gt 0 ] && PACKAGES="$*"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends $missing >/dev/null || {
    apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null; }
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
