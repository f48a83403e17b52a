#!/usr/bin/env bash
# The sanitizer suite: builds the program, the tests and the fuzz targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize (preset
# sanitize), then runs the unit tests, the Linux end-to-end tests and a short run of each
# fuzz target from its seed corpus. Any sanitizer report fails the run. Arguments go to
# the configure step (e.g. -DKINREADERS_E2E_PORT=47653). Run as root on Debian: installs
# whatever of the tools is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh clang-14 libclang-rt-14-dev g++ cmake make libgtest-dev python3 \
  nginx util-linux nlohmann-json3-dev
cmake --preset sanitize "$@"
cmake --build --preset sanitize
ctest --preset sanitize --no-tests=error
