#!/usr/bin/env bash
# Builds the program and runs it on a copy of the offline sample (examples/sample), in a
# fresh temporary directory, cut off from the network where the system allows it. Every
# document the run needs is in the sample, so no request is ever made. Installs a C++
# compiler, cmake and make when they are missing.
#
# Usage: tools/run-sample.sh   (KINREADERS_SAMPLE_BUILD picks another build directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KINREADERS_SAMPLE_BUILD:-$root/build-sample}"
subject=quillfeather

bash "$root/tools/install-missing.sh" g++ cmake make util-linux nlohmann-json3-dev
echo "== building into $build"
# Without the tests, so that GoogleTest need not be installed.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKINREADERS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kinreaders -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
program="$build/kinreaders"

work="$(mktemp -d "${TMPDIR:-/tmp}/kinreaders-sample.XXXXXX")"
cp "$root"/examples/sample/friends_*.txt "$work/"

# A private network namespace has no route anywhere; unprivileged users get one through
# a user namespace.
isolate=()
if unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolate=(unshare -rn)
else
  echo "== (unshare is not available: running without network isolation; the sample"
  echo "==  holds every document, so nothing is downloaded)"
fi

echo "== running: kinreaders $subject   (in $work)"
status=0
(cd "$work" && ${isolate[@]+"${isolate[@]}"} "$program" "$subject") || status=$?
if [ "$status" -ne 0 ]; then
  echo "== the run failed with status $status" >&2
  exit "$status"
fi

echo "== first lines of $work/kinreaders.html:"
head -n 12 "$work/kinreaders.html" | tr -d '\r'
echo
echo "== the whole report: $work/kinreaders.html"
