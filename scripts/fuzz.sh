#!/usr/bin/env bash
# Builds the state chunk fuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs it for a bounded time on a
# copy of the seed corpus (tests/fuzz/corpus stays as it is). Exits non-zero when
# an input crashes, leaks, hangs or breaks the round-trip check; the input is then
# kept under build/fuzz/artifacts.
#
# Environment: FUZZ_SECONDS (default 60) and FUZZ_RUNS (default 200000) bound the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-200000}

for tool in clang clang++; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool not found (scripts/install-deps.sh --test installs it)" >&2; exit 1; }
done

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANEL_BUILD_TESTS=OFF \
    -DORVANEL_BUILD_FUZZERS=ON \
    -DORVANEL_SANITIZE=address,undefined >"$build.configure.log" 2>&1 || { tail -50 "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target orvanel_state_chunk_fuzzer >"$build.log" 2>&1 || { tail -50 "$build.log"; exit 1; }

# libFuzzer writes what it finds into its corpus directory: give it a copy.
corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$root"/tests/fuzz/corpus/* "$corpus"/

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

"$build/tests/fuzz/orvanel_state_chunk_fuzzer" \
    -runs="$runs" \
    -max_total_time="$seconds" \
    -max_len=4096 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -artifact_prefix="$artifacts/" \
    "$corpus"
