#!/usr/bin/env bash
# Builds and runs the storage benchmark: the usage scan against gdu and du, and the duplicate
# finder against jdupes, each tool as its own process in interleaved pairs, warm and (when the
# caches may be dropped, as root) cold, on a generated drive-shaped tree of about 200,000 files
# with thousands of top-level folders; the machine's load with every line; the scan's peak
# memory. Installs gdu and jdupes from Debian's packages when they are missing.
# Usage: scripts/bench-storage.sh [existing-scratch-folder [pairs]]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gdu >/dev/null || ! command -v jdupes >/dev/null; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends gdu jdupes
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/bench storage_bench
build/bench/bench/storage_bench "$@"
