# Shared helpers for the scripts in this folder. Source it; don't run it.
# shellcheck shell=bash

NIMBREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NIMBREL_JOBS="${NIMBREL_JOBS:-$(nproc)}"

log() { printf '\n==> %s\n' "$*"; }

# Installs every package of scripts/apt-packages.txt that is not installed yet.
install_deps() {
    local pkg missing=() sudo=()
    for pkg in $(sed -e 's/#.*//' "$NIMBREL_ROOT/scripts/apt-packages.txt"); do
        dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed \
            || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "All system packages are installed"
        return
    fi
    log "Installing: ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" </dev/null
}

# configure <build-dir> [extra cmake args...]
# The scripts build from scratch, where unity groups roughly halve the compile time; an
# edit-compile loop is faster without them (NIMBREL_UNITY_BUILD=OFF, the CMake default).
configure() {
    local dir="$1"; shift
    log "Configuring $dir"
    cmake -S "$NIMBREL_ROOT" -B "$NIMBREL_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DNIMBREL_UNITY_BUILD=${NIMBREL_UNITY_BUILD:-ON}" "$@"
}

# The product tree, build/, shared by the set-up and the test scripts: optimised as a release
# (-O2) and without debug information, which changes no generated code but takes a quarter of
# the compile time. Configure a tree of your own with -DCMAKE_BUILD_TYPE=RelWithDebInfo to debug.
configure_product() {
    configure build -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "$@"
}

# build <build-dir> [targets...]   (no targets = everything)
build() {
    local dir="$1"; shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    log "Building $dir ${*:-(all)}"
    cmake --build "$NIMBREL_ROOT/$dir" --parallel "$NIMBREL_JOBS" "${targets[@]}"
}

# Phases with their durations: phase <name> <command...> runs the command, prints how long it
# took and records it for phase_summary, which also runs when the script stops on a failure.
NIMBREL_PHASES=()
NIMBREL_STARTED=$SECONDS
phase() {
    local name="$1"; shift
    local start=$SECONDS
    NIMBREL_CURRENT_PHASE="$name"
    "$@"
    NIMBREL_CURRENT_PHASE=""
    NIMBREL_PHASES+=("$(printf '%6d s  %s' $(( SECONDS - start )) "$name")")
    log "$name: $(( SECONDS - start )) s"
}
phase_summary() {
    local line
    log "Phase durations"
    for line in "${NIMBREL_PHASES[@]}"; do echo "$line"; done
    [ -z "${NIMBREL_CURRENT_PHASE:-}" ] || echo "        failed in: $NIMBREL_CURRENT_PHASE"
    printf '%6d s  total\n' $(( SECONDS - NIMBREL_STARTED ))
}

# The checked tree: clang, -O1 and line tables only (enough for sanitizer reports), so that
# building every test once with the sanitizers costs less than a plain build did. Extra arguments
# go to cmake.
CHECKED_TREE=build-checked
configure_checked_tree() {
    configure "$CHECKED_TREE" -DNIMBREL_SANITIZE=ON -DNIMBREL_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" "$@"
}
