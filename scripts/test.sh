#!/usr/bin/env bash
# Builds and runs every test in one tree, build-checked/: clang with AddressSanitizer and UBSan
# (any report fails the test). It holds the VST3 bundle and the host tests, which load that bundle
# as a DAW would, every other test folder, and the fuzz targets, run for a bounded time from their
# seed corpora. The product build (gcc, -O2, with the benchmarks) is scripts/setup-and-build.sh's:
# a second full compile here would take as long as the checked tree and test nothing more.
# With NIMBREL_TSAN_TESTS=1 the control-path, plug-in and interface tests (their window suites
# on the virtual display) also run with ThreadSanitizer (build-tsan/, clang); NIMBREL_TSAN_ONLY=1
# builds and runs only those, without the checked tree's build and run before them.
# NIMBREL_SKIP_SANITIZE=1 builds and runs every test in the product tree, build/, instead of the
# checked tree (and skips the fuzzing and ThreadSanitizer); NIMBREL_SKIP_FUZZ=1 skips the fuzzing;
# NIMBREL_FUZZ_SECONDS changes the fuzzing time (60 s, shared by the fuzz targets).
# Each phase's duration is printed as it ends and again in a summary at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The test folders that have tests yet, host excepted, as a ctest label expression, with any
# further labels given.
unit_test_labels() {
    local folders=("$@") dir name
    for dir in "$NIMBREL_ROOT"/tests/*/; do
        name="$(basename "$dir")"
        case "$name" in host|support|fuzz) continue ;; esac
        [ -n "$(find "$dir" -name '*.cpp' -print -quit)" ] && folders+=("$name")
    done
    (IFS='|'; echo "^(${folders[*]})\$")
}

# Runs ctest in a tree and adds its counts to the totals printed at the end. They count ctest's
# entries, not GoogleTest suites: an entry is one test process that runs up to six consecutive
# suites of a test binary, or a window suite or a slow suite alone (besides the fuzzing and the
# reset of the test homes; tests/support/DiscoverTestSuites.cmake). gtest's output in the log
# names every failing test. The window suites, which take a display one at a time and mostly
# wait on it, run on top of an entry per core: ctest gets two job slots for each of NIMBREL_JOBS
# cores and one for each display, and every other entry takes two of them (NIMBREL_WINDOW_SUITE_ON_TOP, read where the tests are
# listed).
TESTS_PASSED=0
TESTS_FAILED=0
run_ctest() {
    local dir="$1"; shift
    local output="$NIMBREL_ROOT/$dir/ctest-output.txt" status=0 counts
    (cd "$NIMBREL_ROOT/$dir" && NIMBREL_WINDOW_SUITE_ON_TOP=1 \
        ctest --output-on-failure --no-tests=error -j"$(( 2 * NIMBREL_JOBS + ${#DISPLAY_PIDS[@]} ))" "$@") \
        2>&1 | tee "$output" || status=$?
    counts="$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$output" | tail -n 1)"
    if [ -n "$counts" ]; then
        set -- $counts
        TESTS_FAILED=$(( TESTS_FAILED + $1 ))
        TESTS_PASSED=$(( TESTS_PASSED + $2 - $1 ))
    fi
    return "$status"
}

# The GUI tests (tests/ui/, tests/plugin/) open real windows and drive them with xdotool, and the
# host tests open the hosted plug-in's editor: they run on a virtual X display with Mesa's software
# OpenGL, where a window test that finds no display fails rather than skips. The suites that open
# real windows take the display one at a time (ctest's x_display lock); the others run beside them.
# A second display is for the one window suite that mostly waits on frames held long, so that it
# runs beside the others' line (NIMBREL_SECOND_DISPLAY, read where the tests are listed).
run_display_ctest() {
    local dir="$1" status=0 first
    start_display || return 1
    first="$STARTED_DISPLAY"
    start_display || { stop_displays; return 1; }
    DISPLAY=":$first" NIMBREL_SECOND_DISPLAY=":$STARTED_DISPLAY" XAUTHORITY="$DISPLAY_AUTH" NIMBREL_REQUIRE_DISPLAY=1 \
        LIBGL_ALWAYS_SOFTWARE=1 run_ctest "$@" || status=$?
    stop_displays
    return "$status"
}

# start_display: starts a virtual X display (Xvfb, 1280x1024 at 24 bits, as xvfb-run would) that
# accepts the cookie of DISPLAY_AUTH, and sets STARTED_DISPLAY to its number. A number another
# server holds is skipped; a server that cannot start within 60 s fails the run.
DISPLAY_PIDS=()
DISPLAY_AUTH=""
DISPLAY_NEXT=99
start_display() {
    local number ready pid started
    if [ -z "$DISPLAY_AUTH" ]; then
        DISPLAY_AUTH="$(mktemp -d)/Xauthority"
        DISPLAY_COOKIE="$(mcookie)"
        touch "$DISPLAY_AUTH"
    fi
    for (( number = DISPLAY_NEXT; number < DISPLAY_NEXT + 500; ++number )); do
        [ ! -e "/tmp/.X$number-lock" ] || continue
        xauth -q -f "$DISPLAY_AUTH" add ":$number" . "$DISPLAY_COOKIE"
        ready="$(mktemp)"
        # Xvfb writes the display number to descriptor 3 once it accepts clients.
        Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$DISPLAY_AUTH" \
            3>"$ready" >/dev/null 2>&1 &
        pid=$!
        started=$SECONDS
        while [ ! -s "$ready" ] && kill -0 "$pid" 2>/dev/null && (( SECONDS - started < 60 )); do
            sleep 0.1
        done
        if [ -s "$ready" ]; then
            rm -f "$ready"
            DISPLAY_PIDS+=("$pid")
            STARTED_DISPLAY="$number"
            DISPLAY_NEXT=$(( number + 1 ))
            return 0
        fi
        rm -f "$ready"
        kill "$pid" 2>/dev/null && { log "Xvfb did not start on :$number"; return 1; }
    done
    log "No free X display number from $DISPLAY_NEXT"
    return 1
}

stop_displays() {
    local pid
    for pid in "${DISPLAY_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    DISPLAY_PIDS=()
    [ -z "$DISPLAY_AUTH" ] || rm -rf "$(dirname "$DISPLAY_AUTH")"
    DISPLAY_AUTH=""
}

print_totals() {
    stop_displays
    phase_summary
    echo
    echo "ctest entries (each one test process of up to six GoogleTest suites), all trees:"
    echo "entries: $TESTS_PASSED passed, $TESTS_FAILED failed"
}
trap print_totals EXIT

export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$NIMBREL_ROOT/scripts/lsan-suppressions.txt:${LSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$NIMBREL_ROOT/scripts/tsan-suppressions.txt:${TSAN_OPTIONS:-}"

phase "system packages" install_deps

product_build() {
    configure_product
    build build Nimbrel_VST3 host_tests unit_tests
}
checked_build() {
    configure_checked_tree
    build "$CHECKED_TREE" Nimbrel_VST3 host_tests unit_tests fuzz_targets
}
# clang, as the checked tree: the editor's window suites run their canvas on a render thread of
# its own, and its frames, the host threads and the message thread meet in the document and the
# view's locks there. Its window suites run several times slower than in the checked tree, so a
# test process is stopped later there.
tsan_build() {
    configure build-tsan -DNIMBREL_TSAN=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNIMBREL_TEST_TIMEOUT=1800 \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    build build-tsan control_tests plugin_tests ui_tests
}
tsan_phases() {
    phase "ThreadSanitizer build (build-tsan/)" tsan_build
    phase "control, plug-in and interface tests, TSan (build-tsan/)" \
        run_display_ctest build-tsan -L '^(control|plugin|ui)$'
}

if [ "${NIMBREL_TSAN_ONLY:-0}" = 1 ]; then
    log "ThreadSanitizer tree only (NIMBREL_TSAN_ONLY=1)"
    tsan_phases
elif [ "${NIMBREL_SKIP_SANITIZE:-0}" = 1 ]; then
    log "No sanitizers (NIMBREL_SKIP_SANITIZE=1): every test in build/"
    phase "product build (build/)" product_build
    phase "host tests (build/)" run_display_ctest build -L '^host$'
    phase "unit tests (build/)" run_display_ctest build -L "$(unit_test_labels)"
else
    phase "checked build ($CHECKED_TREE/)" checked_build
    phase "host tests, ASan+UBSan ($CHECKED_TREE/)" run_display_ctest "$CHECKED_TREE" -L '^host$'
    # The fuzzing (scripts/fuzz.sh) is one of the tree's tests, labelled fuzz: it takes a core's
    # slot beside the other suites while the window suites wait on the display.
    if [ "${NIMBREL_SKIP_FUZZ:-0}" = 1 ]; then
        log "Skipping the fuzz run (NIMBREL_SKIP_FUZZ=1)"
        phase "unit tests, ASan+UBSan ($CHECKED_TREE/)" run_display_ctest "$CHECKED_TREE" -L "$(unit_test_labels)"
    else
        phase "unit tests and fuzzing, ASan+UBSan ($CHECKED_TREE/)" \
            run_display_ctest "$CHECKED_TREE" -L "$(unit_test_labels fuzz)"
    fi
    # A second full build of the library: on request, to keep the default run short.
    if [ "${NIMBREL_TSAN_TESTS:-0}" = 1 ]; then
        tsan_phases
    fi
fi
