#!/usr/bin/env bash
# Runs every fuzz target of a checked tree (NIMBREL_FUZZ=ON) for a bounded time from its seed
# corpora: fuzz.sh <build tree>. The tree's ctest runs it as the test "fuzzing" (label fuzz), in a
# core's slot beside the unit tests, where scripts/test.sh asks for it. NIMBREL_FUZZ_SECONDS
# changes the fuzzing time (60 s, shared by the fuzz targets). What it prints is also kept in the
# tree, in fuzz-output.txt.
set -euo pipefail
NIMBREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_TREE="$(cd "$1" && pwd)"
log() { printf '\n==> %s\n' "$*"; }

# Each fuzz target runs for its share of the fuzzing time from its seed corpus (copied, so that
# what the fuzzer adds stays in the build tree). A finding fails the run and leaves the input in
# the build tree.
# fuzz_target <target> <seed folder> <seed file pattern> <seconds> <max input length> <what> [<timeout>]
fuzz_target() {
    local target="$1" seeds="$2" pattern="$3" seconds="$4" max_len="$5" what="$6" timeout="${7:-10}"
    local dir="$FUZZ_TREE"
    local corpus="$dir/corpus-$target"
    mkdir -p "$corpus"
    # shellcheck disable=SC2086 # the pattern is meant to expand here
    cp "$seeds"/$pattern "$corpus"/
    log "Fuzzing $what for $seconds s"
    (cd "$dir" && "./$target" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout="$timeout" -print_final_stats=1 "$corpus")
}

# The targets share the fuzzing time (NIMBREL_FUZZ_SECONDS, 60 s by default) equally.
run_fuzz_targets() {
    local fuzz="$NIMBREL_ROOT/tests/fuzz"
    local total="${NIMBREL_FUZZ_SECONDS:-60}"
    local share=$(( total / 7 > 0 ? total / 7 : 1 ))
    # The readers take inputs of up to 1 MB: a hostile file is not small (a manifest nested
    # 100,000 levels deep is 100 KB), and their seeds hold such files.
    local reader_len=1048576
    fuzz_target GraphStateJsonFuzzer "$fuzz/corpus" '*' "$share" "$reader_len" "the GraphState JSON reader"
    fuzz_target HostStateFuzzer "$fuzz/corpus-host-state" '*.bin' "$share" "$reader_len" "the host-state restore"
    fuzz_target PatchDocumentFuzzer "$fuzz/corpus-patch-document" '*' "$share" "$reader_len" \
        "the patch-file envelope reader"
    fuzz_target SettingsFileFuzzer "$fuzz/corpus-settings" '*' "$share" "$reader_len" "the settings file reader"
    fuzz_target PdManifestFuzzer "$fuzz/corpus-pd-manifest" '*' "$share" "$reader_len" "the Pd module's manifest reader"
    # A hostile image may be a few hundred bytes that decode to the pixel caps or draw an SVG at
    # its bounds: each takes a few seconds under the sanitizers, more on a loaded machine.
    fuzz_target BackgroundImageFuzzer "$fuzz/corpus-background-image" '*' "$share" "$reader_len" \
        "the front panel's background image reader" 60
    # Small recipes grown into documents of 1 to 4 MB: a per-input timeout flags any load whose
    # cost grows faster than its size. Each input loads in about 2 to 6 s under the sanitizers
    # on an idle machine and several times that on a loaded one with two cores; a quadratic path
    # takes hours at these sizes, so the timeout leaves ample room for a busy machine.
    fuzz_target ScaledDocumentFuzzer "$fuzz/corpus-scaled" '*.bin' \
        "$(( total - 6 * share > 0 ? total - 6 * share : 1 ))" 256 "documents grown to megabytes" 180
}

run_fuzz_targets 2>&1 | tee "$FUZZ_TREE/fuzz-output.txt"
