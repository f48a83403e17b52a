#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build (unit and
# end-to-end tests), then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++ cmake make libgtest-dev python3 nginx util-linux
cmake --workflow --preset default
bash tools/test-windows.sh

# Once more under AddressSanitizer and UBSan, plus a short run of each fuzz target.
bash tools/test-sanitizers.sh
