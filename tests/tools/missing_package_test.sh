#!/usr/bin/env bash
# Configures the source tree once for each package the build finds, with
# that package hidden from CMake: configuring must stop with a message that
# names the Debian package to install, the one tools/install-deps lists.
#
#   missing_package_test.sh CMAKE_COMMAND SOURCE_DIR
set -euo pipefail
cmake=$1
source=$2

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-missing.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0

# CMake's name of the package | the Debian package
cases=(
  "CLI11|libcli11-dev"
  "nlohmann_json|nlohmann-json3-dev"
  "tomlplusplus|libtomlplusplus-dev"
  "Threads|libc6-dev"
  "GTest|libgtest-dev"
  "Python3|python3"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name package <<<"$entry"
  grep -qw -- "$package" "$source/tools/install-deps" ||
    { echo "FAILED: $package is not in tools/install-deps"; failures=$((failures + 1)); }
  if output="$("$cmake" -S "$source" -B "$scratch/$name" -G Ninja \
                 "-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON" 2>&1)"; then
    echo "FAILED: configuring without $name succeeded"
    failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' <<<"$output" | grep -qF "install the Debian package $package "; then
    echo "FAILED: configuring without $name does not name $package:"
    echo "$output"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
echo "missing packages: ${#cases[@]} cases"
