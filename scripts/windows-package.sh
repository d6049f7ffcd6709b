#!/bin/sh
# Lays the cross-built Windows program out with every DLL and plugin it needs and packs it
# as verlanto-<version>-windows-x64.zip (the version of the top CMakeLists.txt's project()).
# No installer: unpack the folder anywhere and start verlanto.exe.
#   scripts/windows-package.sh [build folder] [output folder]
# The build folder (default build-windows/program) holds the build of the
# windows-mingw-cross preset; the DLLs come from scripts/windows-deps.sh's prefix and the
# cross compiler's runtime. Every DLL the programs and plugins import is searched there, in
# turn for what it imports; one found in none of them must be a system DLL (one Wine
# provides), else the packing stops and names it.
set -e
cd "$(dirname "$0")/.."
build=${1:-build-windows/program}
out=${2:-build-windows}
TRIPLE=x86_64-w64-mingw32

version=$(sed -n 's/^project(Verlanto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "No project version in CMakeLists.txt" >&2; exit 1; }
prefix=${VERLANTO_MINGW_PREFIX:-$(scripts/windows-deps.sh --print-prefix)}
[ -f "$prefix/bin/Qt6Core.dll" ] || { echo "No Windows build of Qt in $prefix: run scripts/windows-deps.sh" >&2; exit 1; }

name=verlanto-$version-windows-x64
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"

for exe in verlanto verlanto-export verlanto-station; do
  file=$(find "$build" -name "$exe.exe" -type f | head -n 1)
  [ -n "$file" ] || { echo "$exe.exe is not in $build: build the windows-mingw-cross preset first" >&2; exit 1; }
  cp "$file" "$stage/"
done

# Qt's plugins: the Windows platform, the native widget style, image formats (SVG among
# them) and the SVG icon engine, each in the folder Qt looks for it beside the program.
plugins=$prefix/plugins
[ -d "$plugins" ] || plugins=$prefix/lib/qt6/plugins
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qsvg.dll \
         imageformats/qico.dll imageformats/qgif.dll iconengines/qsvgicon.dll; do
  if [ -f "$plugins/$p" ]; then
    mkdir -p "$stage/$(dirname "$p")"
    cp "$plugins/$p" "$stage/$p"
  elif [ "$p" = platforms/qwindows.dll ]; then
    echo "Qt's Windows platform plugin is not in $plugins" >&2
    exit 1
  else
    echo "warning: Qt's plugin $p is not in $plugins; packed without it" >&2
  fi
done

# Where the DLLs are looked for, in this order.
runtime=$(dirname "$($TRIPLE-g++-posix -print-file-name=libstdc++-6.dll)")
search="$prefix/bin $prefix/lib $runtime /usr/$TRIPLE/lib /usr/$TRIPLE/bin"
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

imports() { "$TRIPLE-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
find_dll() {
  for d in $search; do
    # File names on Windows compare without case.
    f=$(find "$d" -maxdepth 1 -iname "$1" -type f 2>/dev/null | head -n 1)
    [ -n "$f" ] && { echo "$f"; return 0; }
  done
  return 1
}

queue=$(find "$stage" -name '*.exe' -o -name '*.dll')
done_list=" "
while [ -n "$queue" ]; do
  next=""
  for f in $queue; do
    for dll in $(imports "$f"); do
      lower=$(echo "$dll" | tr 'A-Z' 'a-z')
      case "$done_list" in *" $lower "*) continue ;; esac
      done_list="$done_list$lower "
      if found=$(find_dll "$dll"); then
        cp "$found" "$stage/"
        next="$next $stage/$(basename "$found")"
      elif [ -f "$wine_dlls/$lower" ] || echo "$lower" | grep -q '^api-ms-win-\|^ext-ms-win-'; then
        :  # a system DLL
      else
        echo "$(basename "$f") needs $dll, which is neither in $search nor a system DLL" >&2
        exit 1
      fi
    done
  done
  queue=$next
done

(cd "$out" && rm -f "$name.zip" && zip -qr -X "$name.zip" "$name")
echo "$(cd "$out" && pwd)/$name.zip"
