#!/usr/bin/env bash
# Builds and runs every test: first the normal tree (build/), then the engine
# and compiler tests again with AddressSanitizer and UBSan (build-asan/).
# Then the control-path tests with ThreadSanitizer (build-tsan/).
# Set NIMBREL_SKIP_SANITIZE=1 to skip the sanitizer builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_deps

configure build
build build
log "Running tests in build/"
(cd "$NIMBREL_ROOT/build" && ctest --output-on-failure --no-tests=error -j"$NIMBREL_JOBS")

if [ "${NIMBREL_SKIP_SANITIZE:-0}" = 1 ]; then
    log "Skipping the sanitizer build (NIMBREL_SKIP_SANITIZE=1)"
    exit 0
fi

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
        return
    fi
    configure "$dir" "$option"
    build "$dir" "${suites[@]/%/_tests}"
    log "Running ${suites[*]} tests in $dir/"
    local labels
    labels=$(IFS='|'; echo "^(${suites[*]})\$")
    (cd "$NIMBREL_ROOT/$dir" && ctest --output-on-failure --no-tests=error -j"$NIMBREL_JOBS" -L "$labels")
}

export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"

# Memory and undefined-behaviour checks for the engine and the compiler; data-race checks for
# the code that hands values between the audio thread and the others.
run_sanitized build-asan -DNIMBREL_SANITIZE=ON engine compiler
run_sanitized build-tsan -DNIMBREL_TSAN=ON control
