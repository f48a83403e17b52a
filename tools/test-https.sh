#!/usr/bin/env bash
# Builds the https program (OpenSSL) into build-https and runs every test of that build:
# the unit tests, the end-to-end tests over http, and the https tests through nginx with
# a certificate authority made for the build tree. Run as root on Debian: installs what
# is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++ cmake make libgtest-dev python3 nginx libssl-dev openssl nlohmann-json3-dev \
  dpkg-dev
cmake --workflow --preset https
