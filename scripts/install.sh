#!/usr/bin/env bash
# Builds OrvanelDelay.so in Release, installs it into ~/.vst (or the directory
# given), then loads the installed file as a host does and prints what it sees.
#   scripts/install.sh [DIRECTORY]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
destination=${1:-"$HOME/.vst"}
build="$root/build/release"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target OrvanelDelay orvanel_inspect -j "$(nproc)"

mkdir -p "$destination"
install -m 0644 "$build/OrvanelDelay.so" "$destination/OrvanelDelay.so"
echo "Installed $destination/OrvanelDelay.so"
echo
"$build/tests/orvanel_inspect" "$destination/OrvanelDelay.so"
