#!/usr/bin/env bash
# Builds and runs every test: first the normal tree (build/); then the engine, compiler, control,
# module, document and preset tests again with AddressSanitizer and UBSan (build-asan/) and, with
# NIMBREL_TSAN_TESTS=1, the control-path and plug-in tests with ThreadSanitizer (build-tsan/);
# then the fuzz targets for a bounded time (build-fuzz/, clang with libFuzzer).
# Set NIMBREL_SKIP_SANITIZE=1 or NIMBREL_SKIP_FUZZ=1 to skip those parts;
# NIMBREL_FUZZ_SECONDS changes the fuzzing time (60 s, shared by the fuzz targets).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_deps

configure build
build build
log "Running tests in build/"
(cd "$NIMBREL_ROOT/build" && ctest --output-on-failure --no-tests=error -j"$NIMBREL_JOBS")

# Builds the named test folders' executables in their own tree with a sanitizer and runs them.
# run_sanitized <build-dir> <cmake option> <folder>...
run_sanitized() {
    local dir="$1" option="$2"; shift 2
    local suites=() suite
    for suite in "$@"; do
        # Only the folders that have tests yet.
        if [ -n "$(find "$NIMBREL_ROOT/tests/$suite" -name '*.cpp' -print -quit 2>/dev/null)" ]; then
            suites+=("$suite")
        fi
    done
    if [ ${#suites[@]} -eq 0 ]; then
        log "No tests to run in $dir"
        return 0
    fi
    configure "$dir" "$option"
    build "$dir" "${suites[@]/%/_tests}"
    log "Running ${suites[*]} tests in $dir/"
    local labels
    labels=$(IFS='|'; echo "^(${suites[*]})\$")
    (cd "$NIMBREL_ROOT/$dir" && ctest --output-on-failure --no-tests=error -j"$NIMBREL_JOBS" -L "$labels")
}

# Each fuzz target runs for a bounded share of the fuzzing time from its seed corpus (copied, so
# that what the fuzzer adds stays in the build tree). A finding fails the run and leaves the input
# in build-fuzz/.
# fuzz_target <target> <seed folder> <seed file pattern> <work corpus name> <seconds> <max input length> <what>
fuzz_target() {
    local target="$1" seeds="$2" pattern="$3" corpus="$NIMBREL_ROOT/build-fuzz/$4" seconds="$5" max_len="$6" what="$7"
    mkdir -p "$corpus"
    # shellcheck disable=SC2086 # the pattern is meant to expand here
    cp "$seeds"/$pattern "$corpus"/
    log "Fuzzing $what for $seconds s"
    (cd "$NIMBREL_ROOT/build-fuzz" && "./$target" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=10 -print_final_stats=1 "$corpus")
}

# The targets share the fuzzing time (NIMBREL_FUZZ_SECONDS, 60 s by default) equally.
run_fuzz_targets() {
    configure build-fuzz -DNIMBREL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    build build-fuzz GraphStateJsonFuzzer HostStateFuzzer PatchDocumentFuzzer SettingsFileFuzzer ScaledDocumentFuzzer
    local total="${NIMBREL_FUZZ_SECONDS:-60}"
    local share=$(( total / 5 > 0 ? total / 5 : 1 ))
    fuzz_target GraphStateJsonFuzzer "$NIMBREL_ROOT/tests/fuzz/corpus" '*' corpus-graph-json "$share" 16384 \
        "the GraphState JSON reader"
    fuzz_target HostStateFuzzer "$NIMBREL_ROOT/tests/fuzz/corpus-host-state" '*.bin' corpus-host-state "$share" 65536 \
        "the host-state restore"
    fuzz_target PatchDocumentFuzzer "$NIMBREL_ROOT/tests/fuzz/corpus-patch-document" '*' corpus-patch-document "$share" 16384 \
        "the patch-file envelope reader"
    fuzz_target SettingsFileFuzzer "$NIMBREL_ROOT/tests/fuzz/corpus-settings" '*' corpus-settings "$share" 4096 \
        "the settings file reader"
    # Small recipes grown into documents of 1 to 4 MB: a per-input timeout of 10 s flags any load
    # whose cost grows faster than its size (each input loads in well under a second).
    fuzz_target ScaledDocumentFuzzer "$NIMBREL_ROOT/tests/fuzz/corpus-scaled" '*.bin' corpus-scaled \
        "$(( total - 4 * share > 0 ? total - 4 * share : 1 ))" 256 "documents grown to megabytes"
}

export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"

if [ "${NIMBREL_SKIP_SANITIZE:-0}" = 1 ]; then
    log "Skipping the sanitizer builds (NIMBREL_SKIP_SANITIZE=1)"
else
    # Memory and undefined-behaviour checks for everything that needs only the core JUCE
    # modules (the plug-in tests would need a sanitized build of the GUI modules too); data-race
    # checks for the code that hands values between the audio thread and the others.
    run_sanitized build-asan -DNIMBREL_SANITIZE=ON engine compiler control processors documents presets
    # A third full build of the library: on request, to keep the default run short.
    if [ "${NIMBREL_TSAN_TESTS:-0}" = 1 ]; then
        run_sanitized build-tsan -DNIMBREL_TSAN=ON control plugin
    fi
fi

if [ "${NIMBREL_SKIP_FUZZ:-0}" = 1 ]; then
    log "Skipping the fuzz run (NIMBREL_SKIP_FUZZ=1)"
else
    run_fuzz_targets
fi
