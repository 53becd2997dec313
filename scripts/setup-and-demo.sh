#!/usr/bin/env bash
# For a fresh machine: installs what is missing, builds, and runs the
# command-line tool's built-in demo on audio it generates itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build/tools/tonalyx/tonalyx
