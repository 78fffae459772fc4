// Per-sample cost of the frequency-shift modules and the reverse shifter, stepped through the
// compiled plan in chains of one module type between an audio input and an audio output. Run a
// Release or RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=Chain/FreqShift\|Chain/.*Chorus\|Chain/ReverseShift

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

namespace
{
const auto& frequencyShiftChainOf = nimbrel::bench::runModuleChain;
} // namespace

BENCHMARK_CAPTURE (frequencyShiftChainOf, FreqShiftClean, { "FrequencyShifterProcessor" }, { { "freq", 120 } })
    ->Name ("Chain/FreqShiftClean")->Arg (16);
BENCHMARK_CAPTURE (frequencyShiftChainOf, FreqShiftFast, { "FrequencyShifterProcessor" }, { { "freq", 120 }, { "mode", 1 } })
    ->Name ("Chain/FreqShiftFast")->Arg (16);
// The default four voices.
BENCHMARK_CAPTURE (frequencyShiftChainOf, Chorus4, { "FrequencyShiftChorusProcessor" }, { { "shift", 3 } })
    ->Name ("Chain/FreqShiftChorus4")->Arg (8);
BENCHMARK_CAPTURE (frequencyShiftChainOf, StereoChorus4, { "StereoFrequencyShiftChorusProcessor" }, { { "shift", 3 } })
    ->Name ("Chain/StereoFreqShiftChorus4")->Arg (8);
BENCHMARK_CAPTURE (frequencyShiftChainOf, ReverseShift, { "ReverseShiftProcessor" }, { { "length_ctl", 50 }, { "pitch_ctl", 300 } })
    ->Name ("Chain/ReverseShift")->Arg (16);
