#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a consumer against it
# with CMake's find_package and with pkg-config, and checks the exported version symbols.
set -euo pipefail
build_dir=$1 consumer_src=$2 work=$3 sanitize=${4:-}
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

library=$(find "$prefix" -name "libPellucorSDK.so*" -type f | head -n 1)
exported=$(nm -D --defined-only "$library")
for symbol in PellucorSDKVersionNumber PellucorSDKVersionString; do
  grep -qw "$symbol" <<<"$exported" || { echo "missing exported symbol $symbol"; exit 1; }
done

cmake -S "$consumer_src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DPELLUCOR_SANITIZE="$sanitize" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
libdir=$(dirname "$library")
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer"
echo

flags=()
[[ -n "$sanitize" ]] && flags=(-fsanitize="$sanitize")
PKG_CONFIG_PATH=$libdir/pkgconfig c++ -std=c++20 "${flags[@]}" "$consumer_src/main.cpp" -o "$work/pkg-consumer" \
  $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$prefix" --cflags --libs PellucorSDK)
LD_LIBRARY_PATH=$libdir "$work/pkg-consumer"
echo
echo "installed package: CMake and pkg-config consumers built and ran"
