#!/usr/bin/env bash
# Installs the Debian packages that building (and, with --test, testing) needs,
# only those that are missing. As root through apt-get, otherwise through sudo.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    juce-modules-source
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev libgmock-dev
)

if [[ "${1:-}" == "--test" ]]; then
    packages+=(
        libbenchmark-dev
        xvfb xauth
        clang libclang-rt-14-dev
        lsp-plugins-vst zam-plugins
        jq
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
