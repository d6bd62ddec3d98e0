#!/usr/bin/env bash
# Installs what building, testing and benchmarking Mekzo need (Debian packages).
set -euo pipefail

need_cmds=(cmake g++ make nasm clang++ dosbox hyperfine gzip /usr/bin/time)
pkgs_for() {
  case "$1" in
    cmake) echo cmake ;;
    g++) echo g++ ;;
    make) echo make ;;
    nasm) echo nasm ;;
    clang++) echo "clang libclang-rt-14-dev" ;;
    dosbox) echo dosbox ;;
    hyperfine) echo hyperfine ;;
    gzip) echo gzip ;;
    /usr/bin/time) echo time ;;
  esac
}

missing=()
for c in "${need_cmds[@]}"; do
  command -v "$c" >/dev/null 2>&1 || missing+=($(pkgs_for "$c"))
done
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ -z "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]; then
  missing+=(libclang-rt-14-dev)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${missing[@]}"; }
else
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: run as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
