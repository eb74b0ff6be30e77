#!/usr/bin/env bash
# Installs what is needed, builds the service and runs it in a working directory
# (first argument; default ./run in the checkout). It writes nothing to the console: see logs/zolt-driver.log.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
workdir="${1:-$top/run}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target zolt-driver -j "$(nproc)"
mkdir -p "$workdir"
cd "$workdir"
exec "$top/build/src/zolt-driver"
