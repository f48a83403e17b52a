#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build (unit and
# end-to-end tests), the Linux https build, then the Windows build under Wine and the
# https tests of the Windows https build; then builds the Dreamwidth package's tree and
# checks the packages of those five builds (without installing them); then the sanitizer
# build. Every step runs even when one before it failed; the failed ones are named at the
# end, and the exit status is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh g++ cmake make libgtest-dev python3 nginx util-linux dpkg-dev strace \
  nlohmann-json3-dev

failed=()
step() {
  echo "== step: $*"
  "$@" || failed+=("$*")
}

step cmake --workflow --preset default
step bash tools/test-https.sh
step bash tools/test-windows.sh
step bash tools/test-windows-https.sh
# The Dreamwidth build's tree, for its package (its behaviour is tested in the trees above).
step cmake --workflow --preset dreamwidth
step bash tools/check-packages.sh
# Once more under AddressSanitizer and UBSan, plus a short run of each fuzz target.
step bash tools/test-sanitizers.sh

if ((${#failed[@]})); then
  echo "== failed steps:"
  printf '   %s\n' "${failed[@]}"
  exit 1
fi
echo "== every step passed"
