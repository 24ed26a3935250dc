#!/usr/bin/env bash
# Installs what is missing, builds the installer alone (its archive build tool and libraries
# with it; tests and benchmarks are left to scripts/test.sh and the README) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/run -j "$(nproc)" --target rivareda_setup
exec build/run/src/main/rivareda_setup "$@"
