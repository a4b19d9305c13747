#!/usr/bin/env bash
# Sets up and builds, then runs the demo: a simulated gauge on a pseudo-terminal, a download
# from it, and the statistics of what was downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec bash scripts/demo.sh
