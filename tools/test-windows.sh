#!/usr/bin/env bash
# Cross-builds kinreaders.exe and the unit tests with MinGW-w64 into build-windows and
# runs every test (unit and end-to-end) under Wine. Run as root on Debian: installs
# whatever of the tools is missing first. Exits non-zero when anything fails. An argument
# names another Windows preset (windows-https: into build-windows-https).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++-mingw-w64-x86-64-posix wine64 wine googletest cmake make nlohmann-json3-dev \
  python3 openssl

preset=${1:-windows}
cmake --preset "$preset"
cmake --build --preset "$preset"
# Wine now and then fails to start a test program at all (status non-zero, nothing
# printed, seen once in several hundred unit tests); a test that fails twice is a failure.
ctest --test-dir "build-$preset" --output-on-failure --parallel 4 --no-tests=error \
  --repeat until-pass:2
