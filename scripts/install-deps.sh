#!/usr/bin/env bash
# Installs what MUPAK needs to build, test and benchmark, and nothing that is already there.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config tzdata
  # fuzzing (clang's libFuzzer) and the format check
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  zlib1g-dev libzip-dev libarchive-dev qt6-base-dev libdeflate-dev liblhasa-dev libgcab-dev
  # real peers the tests check our archives and pictures with
  zip unzip p7zip-full libarchive-tools python3 python3-pil libpng-dev attr
  tar lhasa cabextract gcab arj
  # windows on a virtual display, with a Japanese font
  xvfb xauth fonts-ipafont-gothic fontconfig
  # the desktop entry's check, Qt's own Japanese texts, and lrelease for our English ones
  desktop-file-utils qt6-translations-l10n qt6-l10n-tools
  # whole-process timing for the benchmarks
  hyperfine time
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
