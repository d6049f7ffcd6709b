#!/bin/sh
# The whole Windows program, from the libraries to its run under Wine: builds what
# scripts/windows-deps.sh lacks, cross-builds the program (the windows-mingw-cross preset's
# folder, build-windows/program), packs the zip (scripts/windows-package.sh), compares the
# command-line export's files with the Linux tool's (scripts/windows-smoke.sh) and drives
# verlanto.exe through its windows (scripts/windows-gui.sh).
#   scripts/windows-program.sh                 all of it (hours when Qt is not built yet)
#   scripts/windows-program.sh --if-cached     only where the libraries are all built
#                                              already; otherwise says so and exits 0
set -e
cd "$(dirname "$0")/.."

if [ "$1" = --if-cached ]; then
  prefix=$(scripts/windows-deps.sh --print-prefix 2>/dev/null) || prefix=""
  if [ -z "$prefix" ] || ! ls "$prefix"/logs/qt6-base-*.done "$prefix"/logs/qcustomplot-*.done \
      >/dev/null 2>&1; then
    echo "The Windows libraries are not built on this machine (scripts/windows-deps.sh):" \
      "the Windows program is not built or run here" >&2
    exit 0
  fi
fi

VERLANTO_MINGW_PREFIX=$(scripts/windows-deps.sh | tail -n 1)
export VERLANTO_MINGW_PREFIX
cmake --preset windows-mingw-cross -DVERLANTO_GUI=ON >/dev/null
cmake --build build-windows/program -j2
scripts/windows-package.sh
scripts/windows-smoke.sh build-windows/program/tools
scripts/windows-gui.sh
