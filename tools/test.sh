#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build (unit and
# end-to-end tests), the Linux https build, then the Windows build under Wine and the
# https tests of the Windows https build; then checks the packages of those four builds
# (without installing them).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++ cmake make libgtest-dev python3 nginx util-linux dpkg-dev strace
cmake --workflow --preset default
bash tools/test-https.sh
bash tools/test-windows.sh
bash tools/test-windows-https.sh
bash tools/check-packages.sh

# Once more under AddressSanitizer and UBSan, plus a short run of each fuzz target.
bash tools/test-sanitizers.sh
