#!/usr/bin/env bash
# Builds Orovox in a folder of its own, installs it into a temporary prefix
# and deletes that build folder, so that nothing can reach a build's
# library. Then runs what was installed: the orovox tool, a program built with
# find_package(Orovox) and one built with pkg-config; checks that
# OROVOX_LIBRARY still chooses the library and that the prefix can be moved.
# Usage: install_smoke.sh <source dir> [<c++ compiler> [<flags>]]
set -euo pipefail
source=$(cd "$1" && pwd) cxx=${2:-c++} flags=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build=$tmp/build prefix=$tmp/prefix
step() { echo "install smoke: $*"; }
fail() { echo "install smoke: FAILED: $*" >&2; exit 1; }
unset OROVOX_LIBRARY LD_LIBRARY_PATH

step "building the library and the tool in $build"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOROVOX_BUILD_TESTS=OFF \
  -DOROVOX_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
ninja -C "$build" orovox_tool >/dev/null
step "installing into $prefix, then deleting the build folder"
cmake --install "$build" --prefix "$prefix" >/dev/null
rm -rf "$build"
if grep -rlF "$build" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then fail "the package names the build folder"; fi
# Installed headers keep include/'s layout: the API in orovox/, the engine
# boundary in orovox/abi/.
headers=$(cd "$source/include" && find orovox -type f | sort)
installed=$(cd "$prefix/include" && find orovox -type f | sort)
[ "$headers" = "$installed" ] || fail "installed headers differ from include/: $(diff <(echo "$headers") <(echo "$installed"))"
[ -f "$prefix/include/orovox/abi/records.h" ] || fail "the engine-boundary headers are not in include/orovox/abi/"
runpath=$(readelf -d "$prefix/bin/orovox" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[ "$runpath" = '$ORIGIN/../lib' ] || fail "the tool's run path is '$runpath', not \$ORIGIN/../lib"

step "running the installed tool"
cd "$tmp"
"$prefix/bin/orovox" --version
cues=$("$prefix/bin/orovox" analyze "$source/data/sample.wav" --cues)
grep -q '^0.0000,.*,rest$' <<<"$cues" || fail "the installed tool gave no cues"

step "a program built with find_package(Orovox)"
cmake -S "$source/examples" -B "$tmp/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
ninja -C "$tmp/cmake" >/dev/null
out=$("$tmp/cmake/realtime") && grep -q mouth <<<"$out" || fail "the find_package program did not run"

step "a program built with pkg-config"
# shellcheck disable=SC2046,SC2086
"$cxx" $flags "$source/examples/realtime.cpp" -o "$tmp/realtime_pc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs orovox)
out=$("$tmp/realtime_pc") && grep -q mouth <<<"$out" || fail "the pkg-config program did not run"

step "OROVOX_LIBRARY chooses the library"
if OROVOX_LIBRARY="$tmp/none/liborovox.so.0" "$prefix/bin/orovox" analyze "$source/data/sample.wav" \
    >/dev/null 2>"$tmp/err"; then
  fail "a missing OROVOX_LIBRARY was not used"
fi
grep -qF "$tmp/none/liborovox.so.0" "$tmp/err" || fail "the message does not name OROVOX_LIBRARY's path: $(cat "$tmp/err")"
out=$(OROVOX_LIBRARY="$prefix/lib/liborovox.so.0" "$tmp/realtime_pc") && grep -q mouth <<<"$out" \
  || fail "the program did not run with OROVOX_LIBRARY naming the installed library"

step "the prefix still works once moved"
mv "$prefix" "$tmp/moved"
"$tmp/moved/bin/orovox" analyze "$source/data/sample.wav" --cues >/dev/null
echo "install smoke: ok"
