#!/usr/bin/env bash
# Installs the Debian packages that one kind of work on Mekzo needs, and nothing more:
#   scripts/setup.sh build    cmake, g++, make, nasm: enough to build the program
#   scripts/setup.sh test     the build's, and GoogleTest, DOSBox, clang with its fuzzer
#                             runtime, man-db, file and dpkg-dev for the tests
#   scripts/setup.sh bench    the build's, and hyperfine, GNU time, gzip, and the peers
#                             that bench/speed.sh times (libdeflate-tools, zstd)
# As root it installs what is missing with apt-get; otherwise it names it and fails.
set -euo pipefail

# Each need: what shows it is there (a command, or a path with a wildcard) and the
# package that brings it.
build_needs=(
  "cmake cmake" "g++ g++" "make make" "nasm nasm"
)
test_needs=(
  "/usr/include/gtest/gtest.h libgtest-dev" "dosbox dosbox" "clang++ clang"
  "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-dev"
  "man man-db" "file file" "dpkg-shlibdeps dpkg-dev" "strip binutils"
)
bench_needs=(
  "hyperfine hyperfine" "/usr/bin/time time" "gzip gzip" "python3 python3"
  "libdeflate-gzip libdeflate-tools" "zstd zstd"
)

needs=("${build_needs[@]}")
for kind in "${@:-build}"; do
  case $kind in
    build) ;;
    test) needs+=("${test_needs[@]}") ;;
    bench) needs+=("${bench_needs[@]}") ;;
    *) echo "setup: unknown kind of work '$kind' (build, test or bench)" >&2; exit 2 ;;
  esac
done

present() {
  case $1 in
    /*) compgen -G "$1" >/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing=()
for need in "${needs[@]}"; do
  read -r check package <<<"$need"
  present "$check" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
