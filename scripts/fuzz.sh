#!/usr/bin/env bash
# Builds one libFuzzer target with clang-16 and runs it.
#   scripts/fuzz.sh <target> <seconds> [corpus-dir...]
# The working corpus lives in fuzz-corpus/<target>; crashes are written to fuzz-artifacts/<target>/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"
seconds="$2"
shift 2
bash "$top/scripts/install-deps.sh"
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" --target "$target" -j "$(nproc)"
corpus="$top/fuzz-corpus/$target"
artifacts="$top/fuzz-artifacts/$target"
mkdir -p "$corpus" "$artifacts"
exe=$(find "$build/tests/fuzz" -type f -name "$target" -perm -u+x | head -n 1)
"$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$@"
