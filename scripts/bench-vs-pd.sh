#!/usr/bin/env bash
# Per-module-sample cost of the compiled plan beside Pure Data and beside hand-written floors.
#
# Pure Data runs generated patches in batch mode at 48 kHz: osc~ 440 -> N x [*~ 0.999] (or
# N x [lop~ 1000]) -> dac~, for a fixed stretch of logical time, and is timed from outside; the
# same patch with N = 0 is subtracted, so start-up, osc~ and dac~ drop out. Nimbrel runs the
# Floor benchmarks of the engine benchmark binary (chains of GainProcessor and HighCutProcessor
# through the compiled plan, stepped per sample and in spans of 64 and of 4 samples, and the same
# maths written out by hand, per sample and block-wise), with its own 0-module chain subtracted. The runs are interleaved and each figure is the median
# over the repetitions.
#
# Usage: scripts/bench-vs-pd.sh [build dir] [modules] [repetitions] [Pd seconds of audio]
#   defaults: build 64 5 300. Needs `pd` (Debian: apt-get install puredata-core) and the
#   nimbrel_engine_bench target (cmake --build build --target nimbrel_engine_bench).
#   Pin it away from other work, e.g. taskset -c 2-7 scripts/bench-vs-pd.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
modules="${2:-64}"
repetitions="${3:-5}"
pd_seconds="${4:-300}"
bench="$build/nimbrel_engine_bench"

command -v pd >/dev/null || { echo "pd not found (apt-get install puredata-core)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# write_patch FILE OBJECT COUNT: osc~ -> COUNT x OBJECT -> dac~, quitting after pd_seconds.
write_patch() {
    local file="$1" object="$2" count="$3" i
    {
        echo "#N canvas 0 0 600 400 12;"
        echo "#X obj 10 10 osc~ 440;"
        for ((i = 1; i <= count; ++i)); do echo "#X obj 10 $((10 + 20 * i)) $object;"; done
        echo "#X obj 10 $((30 + 20 * count)) dac~;"
        echo "#X obj 300 10 loadbang;"
        echo "#X msg 300 40 \\; pd dsp 1;"
        echo "#X obj 300 70 delay $((pd_seconds * 1000));"
        echo "#X msg 300 100 \\; pd quit;"
        for ((i = 0; i <= count; ++i)); do echo "#X connect $i 0 $((i + 1)) 0;"; done
        local loadbang=$((count + 2))
        echo "#X connect $loadbang 0 $((loadbang + 1)) 0;"
        echo "#X connect $loadbang 0 $((loadbang + 2)) 0;"
        echo "#X connect $((loadbang + 2)) 0 $((loadbang + 3)) 0;"
    } >"$file"
}

write_patch "$work/empty.pd" "*~ 0.999" 0
write_patch "$work/gain.pd" "*~ 0.999" "$modules"
write_patch "$work/lop.pd" "lop~ 1000" "$modules"

# Seconds of wall time for one batch run of a patch.
time_pd() {
    local start end
    start=$(date +%s.%N)
    pd -batch -nogui -noprefs -nosound -nomidi -r 48000 -open "$1" >/dev/null 2>&1
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}

results="$work/results.txt"
for ((r = 1; r <= repetitions; ++r)); do
    echo "repetition $r/$repetitions" >&2
    echo "pd empty $(time_pd "$work/empty.pd")" >>"$results"
    echo "pd gain $(time_pd "$work/gain.pd")" >>"$results"
    echo "pd lop $(time_pd "$work/lop.pd")" >>"$results"
    "$bench" --benchmark_filter="^Floor/(Plan|Span|Span4|Inline|Block)/[A-Za-z]+/(0|$modules)\$" --benchmark_format=csv --benchmark_min_time=0.3 2>/dev/null \
        | awk -F, -v r="$r" '/^"Floor/ { gsub(/"/, "", $1); print "nimbrel", $1, $NF }' >>"$results"
    # The "sample" counter is the last column; csv lines without it are skipped by the reader.
done

python3 - "$results" "$modules" "$pd_seconds" <<'EOF'
import statistics, sys
path, modules, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
pd, nim = {}, {}
for line in open(path):
    parts = line.split()
    if parts[0] == "pd":
        pd.setdefault(parts[1], []).append(float(parts[2]))
    elif len(parts) == 3:
        try:
            nim.setdefault(parts[1], []).append(float(parts[2]))
        except ValueError:
            pass

def median(values): return statistics.median(values) if values else float("nan")

samples = seconds * 48000.0
per_module_sample = {}
for name in ("gain", "lop"):
    per_module_sample["pd " + name] = (median(pd[name]) - median(pd["empty"])) / (samples * modules) * 1e9
for kind in ("Plan", "Span", "Span4", "Inline", "Block"):
    for module in ("Gain", "HighCut"):
        base = median(nim.get(f"Floor/{kind}/{module}/0", []))
        full = median(nim.get(f"Floor/{kind}/{module}/{modules}", []))
        per_module_sample[f"{kind} {module}"] = (full - base) / modules * 1e9

print(f"\nns per module-sample, {modules} modules, 48 kHz, median of {len(pd['empty'])} interleaved runs")
print(f"{'':22}{'Gain (*~)':>12}{'HighCut (lop~)':>16}")
rows = [("Pure Data", "pd gain", "pd lop"), ("Nimbrel plan", "Plan Gain", "Plan HighCut"),
        ("plan, spans of 64", "Span Gain", "Span HighCut"), ("plan, spans of 4", "Span4 Gain", "Span4 HighCut"),
        ("floor, per sample", "Inline Gain", "Inline HighCut"), ("floor, block-wise", "Block Gain", "Block HighCut")]
for label, gain, highcut in rows:
    print(f"{label:22}{per_module_sample[gain]:12.3f}{per_module_sample[highcut]:16.3f}")
print()
print(f"{'plan / Pure Data':22}{per_module_sample['Plan Gain'] / per_module_sample['pd gain']:12.2f}"
      f"{per_module_sample['Plan HighCut'] / per_module_sample['pd lop']:16.2f}")
print(f"{'plan / per-sample floor':22}{per_module_sample['Plan Gain'] / per_module_sample['Inline Gain']:12.2f}"
      f"{per_module_sample['Plan HighCut'] / per_module_sample['Inline HighCut']:16.2f}")
print(f"{'plan / block floor':22}{per_module_sample['Plan Gain'] / per_module_sample['Block Gain']:12.2f}"
      f"{per_module_sample['Plan HighCut'] / per_module_sample['Block HighCut']:16.2f}")
print(f"{'spans / Pure Data':22}{per_module_sample['Span Gain'] / per_module_sample['pd gain']:12.2f}"
      f"{per_module_sample['Span HighCut'] / per_module_sample['pd lop']:16.2f}")
print(f"{'spans / block floor':22}{per_module_sample['Span Gain'] / per_module_sample['Block Gain']:12.2f}"
      f"{per_module_sample['Span HighCut'] / per_module_sample['Block HighCut']:16.2f}")
EOF
