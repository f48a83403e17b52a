#!/usr/bin/env bash
# Cross-builds the Windows https program (Schannel) into build-windows-https and runs
# under Wine the tests that this build changes: the https end-to-end tests through nginx,
# trusting a certificate authority made for the build tree, and the Dreamwidth tests,
# whose https half needs that authority. Its unit tests and other
# end-to-end tests run the same http programs as build-windows (tools/test-windows.sh).
# Run as root on Debian: installs what is missing first. Arguments go to the configure
# step, e.g. -DKINREADERS_E2E_PORT=N -DKINREADERS_E2E_HTTPS_PORT=M to move the ports.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++-mingw-w64-x86-64-posix wine64 wine googletest cmake make nlohmann-json3-dev \
  python3 nginx openssl
cmake --preset windows-https "$@"
cmake --build --preset windows-https
ctest --test-dir build-windows-https --output-on-failure --no-tests=error -R '^e2e_test_(https|dreamwidth)'
