#!/usr/bin/env bash
# Builds and runs every test: the Release build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threading tests under
# ThreadSanitizer, and a bounded run of the state chunk fuzzer. Editor tests run
# in a real X server (Xvfb) that this script starts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh" --test

# A private X server for the editor tests.
display_number=$((90 + RANDOM % 400))
while [[ -e "/tmp/.X11-unix/X$display_number" || -e "/tmp/.X$display_number-lock" ]]; do
    display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
for _ in $(seq 50); do
    [[ -e "/tmp/.X11-unix/X$display_number" ]] && break
    sleep 0.1
done

# run_suite NAME "CTEST ARGUMENTS" CMAKE ARGUMENTS...
run_suite() {
    local name=$1
    local selection=$2
    shift 2
    local build="$root/build/$name"
    echo "=== $name"
    cmake -S "$root" -B "$build" "$@" >/dev/null
    cmake --build "$build" -j "$jobs" >"$build.log" 2>&1 || { tail -50 "$build.log"; return 1; }
    # shellcheck disable=SC2086
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 $selection)
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite sanitizers "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=address,undefined
run_suite thread "-R Concurrent" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=thread
if [[ -x "$root/scripts/fuzz.sh" ]]; then
    echo "=== fuzz"
    "$root/scripts/fuzz.sh"
fi
run_suite release "" -DCMAKE_BUILD_TYPE=Release
