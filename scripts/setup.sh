#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need, and only
# the ones that are missing, so running it again is cheap.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev   # compilers; clang's runtime brings libFuzzer
  clang-format                                     # scripts/check_format.sh
  libgtest-dev libgmock-dev libbenchmark-dev       # tests and benchmarks
  liblz4-dev libzstd-dev                           # benchmark peers
  libdivsufsort-dev                                # suffix arrays for the match finder
  pkgconf                                          # the installed library's pkg-config test
  libxxhash-dev                                    # the tests' reference for the checksum
  pasmo libz80ex-dev                               # Z80 depackers: assembler and emulator
  libpng-dev                                       # the sample game's screen as a picture
  sdcc                                             # regenerates the translator fixtures
  libspectrum-dev                                  # quillport-tape: .tap and .sna files
  fuse-emulator-sdl opense-basic xvfb xdotool      # the sample game's tape in a real emulator
  fuse-emulator-utils                              # tape2wav and fmfconv for that test
  strace                                           # the tool's test of --rm's order of calls
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
