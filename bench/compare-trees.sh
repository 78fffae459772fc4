#!/usr/bin/env bash
# The same benchmarks, from this tree's benchmark source, built against other commits and run
# side by side with this tree's build: per benchmark and counter, each tree's figures over the
# runs as "least-most (median)".
#
# Each other commit is checked out (detached) in the folder given for it, unless a worktree of
# that commit is there already; this tree's bench/ files named by --copy are copied over that
# tree's own, so that both sides run the same benchmark code, and nimbrel_bench is built there in
# <folder>/build with the development configuration (Release, -O2, unity groups off; ccache
# shares the objects that did not change). The runs go round the trees in turn, the first tree
# of a round moving on by one each round, so that a slow stretch of a shared machine falls on
# every side alike. Each filter runs in a process of its own with a home folder of its own, so a
# benchmark's first iteration is the process's first of its kind.
#
# Usage: bench/compare-trees.sh [options] COMMIT FOLDER [COMMIT FOLDER ...]
#   --filter REGEX   a benchmark filter (repeatable); default: the pitch modules' first seconds
#                    and first minute at 96 and 48 kHz, "Reversed Space"'s first minute and the
#                    loads of the three patches with reverse shifters, back to back and after
#                    pauses
#   --runs N         rounds over the trees (default 3)
#   --jobs N         build parallelism (default 3: the machine is shared)
#   --copy FILES     bench/ files copied into the other trees (default: the pitch and factory
#                    patch benchmarks)
#   --build DIR      this tree's build folder (default <repo>/build)
#   --no-build       run the binaries as they are
# Example, the tree before the rings moved to mapped memory against this one:
#   bench/compare-trees.sh ccb14e4 ../before
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
filters=()
runs=3
jobs=3
copy="PitchShiftBench.cpp PluginFactoryPatchBench.cpp"
own_build="$root/build"
build=1
trees=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --filter) filters+=("$2"); shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        --copy) copy="$2"; shift 2 ;;
        --build) own_build="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) [[ $# -ge 2 ]] || { echo "a commit needs a folder: $1" >&2; exit 2; }
           trees+=("$1=$2"); shift 2 ;;
    esac
done
[[ ${#trees[@]} -gt 0 ]] || { echo "usage: $0 [options] COMMIT FOLDER [COMMIT FOLDER ...]" >&2; exit 2; }
[[ ${#filters[@]} -gt 0 ]] || filters=(
    'PitchShift/MultiPitch4/firstSeconds.*/96kHz'
    'PitchShift/ReverseShiftPair/'
    'FactoryPatchFirstMinute/reversed-space'
    'FactoryPatchLoad/(reversed-space|frame-dragger|zoq-glitch-crafter)'
    'FactoryPatchLoadAfterPause/')

configure() {
    cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DNIMBREL_UNITY_BUILD=OFF >&2
}

# "label=binary" per tree, this tree first.
binaries=("this:$(git -C "$root" rev-parse --short HEAD)=$own_build/nimbrel_bench")
for tree in "${trees[@]}"; do
    commit="$(git -C "$root" rev-parse --verify "${tree%%=*}^{commit}")"
    folder="$(realpath -m "${tree#*=}")"
    if [[ $build -eq 1 ]]; then
        if [[ ! -e "$folder/.git" ]]; then
            git -C "$root" worktree add --detach "$folder" "$commit" >&2
        elif [[ "$(git -C "$folder" rev-parse HEAD)" != "$commit" ]]; then
            echo "$folder holds $(git -C "$folder" rev-parse --short HEAD), not ${tree%%=*}" >&2
            exit 1
        fi
        for file in $copy; do
            cp "$root/bench/$file" "$folder/bench/$file"
        done
        [[ -e "$folder/build/CMakeCache.txt" ]] || configure "$folder"
        cmake --build "$folder/build" --parallel "$jobs" --target nimbrel_bench >&2
    fi
    binaries+=("$(git -C "$root" rev-parse --short "$commit")=$folder/build/nimbrel_bench")
done
if [[ $build -eq 1 ]]; then
    [[ -e "$own_build/CMakeCache.txt" ]] || configure "$root"
    cmake --build "$own_build" --parallel "$jobs" --target nimbrel_bench >&2
fi

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
count=${#binaries[@]}
for ((round = 0; round < runs; ++round)); do
    for ((k = 0; k < count; ++k)); do
        index=$(((round + k) % count))
        entry="${binaries[$index]}"
        echo "round $((round + 1))/$runs: ${entry%%=*}" >&2
        for ((f = 0; f < ${#filters[@]}; ++f)); do
            home="$(mktemp -d -p "$results")"
            HOME="$home" "${entry#*=}" --benchmark_filter="${filters[$f]}" --benchmark_format=json \
                >"$results/$index.$round.$f.json" 2>/dev/null
        done
    done
done

python3 - "$results" "${binaries[@]%%=*}" <<'EOF'
import glob, json, os, statistics, sys
folder, labels = sys.argv[1], sys.argv[2:]
skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
        "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index", "aggregate_name",
        "items_per_second", "label", "error_occurred", "error_message"}
figures = {}   # (benchmark, counter) -> tree -> values
for index, label in enumerate(labels):
    for path in sorted(glob.glob(os.path.join(folder, f"{index}.*.json"))):
        with open(path) as f:
            for bench in json.load(f).get("benchmarks", []):
                counters = [(k, v) for k, v in bench.items() if k not in skip and isinstance(v, (int, float))]
                if not counters:
                    counters = [("cpu_time_" + bench.get("time_unit", "ns"), bench["cpu_time"])]
                for key, value in counters:
                    figures.setdefault((bench["name"], key), {}).setdefault(label, []).append(value)
def cell(values):
    if not values:
        return "-"
    return f"{min(values):.4g}-{max(values):.4g} ({statistics.median(values):.4g})"
cells = {key: {label: label + " " + cell(values.get(label, [])) for label in labels} for key, values in figures.items()}
width = max(len(text) for row in cells.values() for text in row.values()) + 2
last = None
for (name, key), row in cells.items():
    if name != last:
        print(name)
        last = name
    print(f"  {key:28}" + "".join(f"{row[label]:<{width}}" for label in labels))
EOF
