#!/usr/bin/env bash
# Installs the system packages Nimbrel needs, builds everything in build/ and
# installs the plug-in for the current user.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_deps
configure_product
build build

# --- Install the plug-in -----------------------------------------------------
bundle="$NIMBREL_ROOT/build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
if [[ ! -d "$bundle" ]]; then
    bundle="$(find "$NIMBREL_ROOT/build/Nimbrel_artefacts" -maxdepth 3 -type d -name Nimbrel.vst3 | head -n 1)"
fi
[[ -n "$bundle" && -d "$bundle" ]] || { echo "Nimbrel.vst3 was not built" >&2; exit 1; }
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Nimbrel.vst3"
cp -R "$bundle" "$HOME/.vst3/Nimbrel.vst3"
log "Installed $HOME/.vst3/Nimbrel.vst3"

log "Done"
