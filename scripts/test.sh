#!/usr/bin/env bash
# Builds and runs every test: first the normal tree (build/), then the engine
# and compiler tests again with AddressSanitizer and UBSan (build-asan/).
# Set NIMBREL_SKIP_SANITIZE=1 to skip the second part.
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

# Only the test executables that exist: a folder may not have tests yet.
suites=()
for suite in engine compiler; do
    if [ -n "$(find "$NIMBREL_ROOT/tests/$suite" -name '*.cpp' -print -quit 2>/dev/null)" ]; then
        suites+=("$suite")
    fi
done
if [ ${#suites[@]} -eq 0 ]; then
    log "No engine or compiler tests: nothing to run under the sanitizers"
    exit 0
fi

configure build-asan -DNIMBREL_SANITIZE=ON
build build-asan "${suites[@]/%/_tests}"
log "Running ${suites[*]} tests in build-asan/"
labels=$(IFS='|'; echo "^(${suites[*]})\$")
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
(cd "$NIMBREL_ROOT/build-asan" && ctest --output-on-failure --no-tests=error -j"$NIMBREL_JOBS" -L "$labels")
