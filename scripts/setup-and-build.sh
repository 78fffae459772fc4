#!/usr/bin/env bash
# Installs the system packages Nimbrel needs, builds everything in build/ and
# installs the plug-in for the current user.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_deps
configure build
build build

# --- Install the plug-in -----------------------------------------------------
# Once plugin/ exists: copy the Nimbrel.vst3 bundle from build/ to ~/.vst3/.
# Nothing to install yet.

log "Done"
