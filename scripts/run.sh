#!/usr/bin/env bash
# Installs the dependencies, builds the Linux program and starts it. Arguments go to the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/linux --target varnowlet
exec build/linux/gui/varnowlet "$@"
