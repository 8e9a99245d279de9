#!/usr/bin/env bash
# Builds Orovox in a folder of its own, installs it into a temporary prefix
# and deletes that build folder, so that nothing can reach a build's
# library. Then runs what was installed: the orovox tool, a program built with
# find_package(Orovox) and one built with pkg-config, in C++ and in C; checks that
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
ninja -C "$build" orovox_tool orovox_c >/dev/null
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
"$cxx" -std=c++20 $flags "$source/examples/realtime.cpp" -o "$tmp/realtime_pc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs orovox)
out=$("$tmp/realtime_pc") && grep -q mouth <<<"$out" || fail "the pkg-config program did not run"

step "a C program built with pkg-config and with find_package(Orovox)"
# The C API from C99, as a C program or another language's binding sees it.
cat >"$tmp/c.c" <<'C'
#include <stdio.h>
#include <math.h>
#include "orovox/orovox_c.h"
int main(void) {
  orovox_profile* profile;
  orovox_analyzer* analyzer;
  float samples[480], weights[5];
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t block, i, c;
  if (orovox_profile_default(&profile) != OROVOX_OK ||
      orovox_analyzer_new(profile, 48000, NULL, &analyzer) != OROVOX_OK ||
      orovox_analyzer_block_length(analyzer, &block) != OROVOX_OK) {
    fprintf(stderr, "%s\n", orovox_last_error());
    return 1;
  }
  for (c = 0; c < 20; ++c) {
    for (i = 0; i < 480; ++i) samples[i] = 0.3f * sinf(0.02f * (float)(c * 480 + i));
    orovox_analyzer_push(analyzer, samples, 480);
  }
  if (orovox_analyzer_analyze(analyzer, &frame) != OROVOX_OK) return 1;
  printf("orovox %s: block %zu, volume %.3f, phoneme %d\n", orovox_version_string(), block, frame.volume,
         (int)frame.main_phoneme);
  orovox_analyzer_free(analyzer);
  orovox_profile_free(profile);
  return 0;
}
C
cc=${CC:-cc}
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $flags "$tmp/c.c" -o "$tmp/c_pc" -lm \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs orovox)
out=$("$tmp/c_pc") && grep -q 'block 3072, volume 0.21' <<<"$out" || fail "the C pkg-config program did not run: $out"
mkdir -p "$tmp/c_cmake_src"
cat >"$tmp/c_cmake_src/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(OrovoxC LANGUAGES C)
find_package(Orovox REQUIRED)
add_executable(c ../c.c)
target_link_libraries(c PRIVATE Orovox::orovox_c m)
CM
cmake -S "$tmp/c_cmake_src" -B "$tmp/c_cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
ninja -C "$tmp/c_cmake" >/dev/null
out=$("$tmp/c_cmake/c") && grep -q 'block 3072' <<<"$out" || fail "the C find_package program did not run: $out"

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
