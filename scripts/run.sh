#!/usr/bin/env bash
# Installs what is missing, builds everything (installer, tools, benchmarks) and starts
# the installer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/run -j "$(nproc)"

installer=build/run/src/main/rivareda_setup
if [ ! -x "$installer" ]; then
  echo "The setup wizard is not built yet: the libraries, tests and benchmarks are."
  exit 0
fi
exec "$installer" "$@"
