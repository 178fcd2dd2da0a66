#!/usr/bin/env bash
# Builds the Release plug-in with the benchmark and times block processing through the test
# host: Orvanel Delay (sync off and on), the floor of its arithmetic, and Debian's ZamDelay and
# LSP slapback delay. Prints the medians of a few repetitions as a table.
#
#   scripts/bench.sh [extra Google Benchmark arguments]
#   BENCH_REPETITIONS=5 scripts/bench.sh
#
# The figures depend on what else the machine is doing: run it when the machine is quiet.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
repetitions=${BENCH_REPETITIONS:-3}

"$root/scripts/install-deps.sh" --test

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvanel_bench >"$build.log" 2>&1 || { tail -50 "$build.log"; exit 1; }

echo "$(nproc) CPUs; load average:$(uptime | sed 's/.*load average://')"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/bench/orvanel_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.5 --benchmark_format=json "$@" >"$results"

# frame_time is in seconds per stereo frame (for ZamDelay, a mono effect, two instances);
# cpu_per_audio_second is the real-time factor at 48 kHz.
jq -r '.benchmarks as $all
  |   ([.benchmarks[] | select(.aggregate_name == "median")]
   | if length > 0 then . else [$all[] | select(.run_type == "iteration")] end) as $runs
  | def ns($name): ($runs[] | select(.run_name == $name) | .frame_time * 1e9) // null;
    def rtf($name): ($runs[] | select(.run_name == $name) | .cpu_per_audio_second) // null;
    def f($x): if $x == null then "-" else ($x * 100 | round / 100 | tostring) end;
    def r($x): if $x == null then "-" else ($x * 1000 | round / 1000 | tostring) end;
  "block\tours ns\tours RTF\tsync ns\tsync RTF\tfloor ns\tours/floor\tZam pair ns\tZam/ours\tLSP ns\tLSP/ours",
  ([16, 64, 512, 4096][] as $b
   | ns("orvanelDelay/block:\($b)/sync:0") as $ours
   | ns("filterFloor/block:\($b)") as $floor
   | ns("zamDelayPair/block:\($b)") as $zam
   | ns("lspSlapbackDelay/block:\($b)") as $lsp
   | [($b | tostring), f($ours), (rtf("orvanelDelay/block:\($b)/sync:0") | if . == null then "-" else (. * 1e6 | round / 1e6 | tostring) end),
      f(ns("orvanelDelay/block:\($b)/sync:1")),
      (rtf("orvanelDelay/block:\($b)/sync:1") | if . == null then "-" else (. * 1e6 | round / 1e6 | tostring) end),
      f($floor),
      (if $ours and $floor then r($ours / $floor) else "-" end),
      f($zam), (if $zam and $ours then r($zam / $ours) else "-" end),
      f($lsp), (if $lsp and $ours then r($lsp / $ours) else "-" end)]
   | join("\t"))
' "$results" | column -t -s $'\t'
echo "ns per stereo frame (ZamDelay: two mono instances, one per channel); RTF: processing time over audio time at 48 kHz."
