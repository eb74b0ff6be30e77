#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Idempotent: packages already present are skipped without touching the network.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libboost-dev libssl-dev zlib1g-dev libexpat1-dev libre2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 curl lftp openssl faketime poppler-utils
  # fuzzing (clang with libFuzzer and the sanitizer runtimes)
  clang-16 libclang-rt-16-dev
  # benchmark anchors and load generator
  wrk nginx-light vsftpd
  # formatting
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
