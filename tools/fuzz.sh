#!/usr/bin/env bash
# A long fuzzing run, benchmark style: every fuzz target (fuzz/*_fuzzer.cc) runs for the
# given time, a few at a time, from its seed corpus plus what earlier runs kept in
# build-sanitize/fuzz/corpus. Prints for each target the executions, their rate, the
# coverage (edges and features, as libFuzzer counts them) and the findings, whose inputs
# are kept in build-sanitize/fuzz/findings/<target>/. Exits 1 when anything was found.
#
# Usage: tools/fuzz.sh [DURATION] [PARALLEL] [TARGET...]
#   DURATION: seconds, or a number with s, m or h (default 20m), for each target;
#   PARALLEL: how many targets run at once, one core each (default: all of them);
#   TARGET: http_response, code_page, document, url_user_name or dreamwidth_edges
#   (default: all five).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-20m}"
case "$duration" in
  *h) seconds=$((${duration%h} * 3600)) ;;
  *m) seconds=$((${duration%m} * 60)) ;;
  *s) seconds=${duration%s} ;;
  *) seconds=$duration ;;
esac
targets=(http_response code_page document url_user_name dreamwidth_edges)
if (($# > 2)); then targets=("${@:3}"); fi
parallel="${2:-${#targets[@]}}"

bash tools/install-missing.sh clang-14 libclang-rt-14-dev cmake make libgtest-dev python3 \
  nlohmann-json3-dev
build=build-sanitize
[[ -f $build/CMakeCache.txt ]] || cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target "${targets[@]/#/fuzz_}" >/dev/null

logs=$build/fuzz/logs
mkdir -p "$logs"
started=$logs/.started
touch "$started"

run_target() {
  local name=$1
  local dictionary=()
  [[ -f fuzz/$name.dict ]] && dictionary=(-dict="fuzz/$name.dict")
  mkdir -p "$build/fuzz/corpus/$name" "$build/fuzz/findings/$name"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$build/fuzz/findings/$name/" \
    "$build/fuzz/corpus/$name" "fuzz/corpus/$name" >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

echo "== fuzzing ${targets[*]} for ${seconds}s each, $parallel at a time; logs in $logs"
running=0
for name in "${targets[@]}"; do
  if ((running == parallel)); then
    wait -n
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

found=0
printf '%-14s %12s %9s %9s %9s %9s %9s\n' target executions exec/s edges features corpus findings
for name in "${targets[@]}"; do
  log=$logs/$name.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(find "$build/fuzz/findings/$name" -type f -newer "$started" | wc -l)
  if [[ $(cat "$logs/$name.status") != 0 && $findings == 0 ]]; then findings=1; fi
  found=$((found + findings))
  printf '%-14s %12s %9s %9s %9s %9s %9s\n' "$name" "${executions:-?}" "${rate:-?}" \
    "${edges:-?}" "${features:-?}" "${corpus:-?}" "$findings"
done
if ((found > 0)); then
  echo "== findings: see $build/fuzz/findings and $logs"
  exit 1
fi
