/*
 * Maps a module's type name to the function that makes it. The table is one array, initialised at
 * compile time, whose rows pair a name with an instantiation of makeProcessor. Both public calls
 * go through the same linear search: one asks whether a name has a row, the other also runs the
 * row's factory. Their answers can differ, because five rows have a name but no factory. The table
 * is const, so lookups need no lock and no set-up call, and work even while other static objects
 * are still being constructed.
 */
#include "processors/ProcessorRegistry.h"

#include "processors/control/AudioToControlProcessor.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/ControlConstantProcessor.h"
#include "processors/control/ControlLin2DbProcessor.h"
#include "processors/control/ControlSelectProcessor.h"
#include "processors/control/ControlSwitchProcessor.h"
#include "processors/control/ControlTableProcessor.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/ControlToAudioProcessor.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/control/MultiOutputControlProcessors.h"
#include "processors/control/PercentKnobProcessor.h"
#include "processors/control/RandomParameterGeneratorProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/delays/DelayNetProcessor.h"
#include "processors/delays/DelayProcessor.h"
#include "processors/delays/LoopSamplerProcessor.h"
#include "processors/delays/MicroDelayProcessor.h"
#include "processors/delays/ModDelayProcessor.h"
#include "processors/delays/MultiTapsProcessor.h"
#include "processors/delays/ReverseDelayProcessor.h"
#include "processors/filters/EqualizerProcessor.h"
#include "processors/filters/FilterProcessor.h"
#include "processors/filters/HighCutProcessor.h"
#include "processors/filters/IIRProcessor.h"
#include "processors/filters/LadderFilterProcessor.h"
#include "processors/filters/ModDisperserProcessor.h"
#include "processors/filters/ToneProcessor.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/io/PassthroughProcessor.h"
#include "processors/modulation/LfoProcessor.h"
#include "processors/modulation/MultiLfoProcessor.h"
#include "processors/modulation/OscillatorProcessor.h"
#include "processors/modulation/SynchronizedLfoProcessor.h"
#include "processors/nested/SubmodulePortProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "processors/pitch/FrequencyShiftChorusProcessor.h"
#include "processors/pitch/FrequencyShifterProcessor.h"
#include "processors/pitch/MultiPitchProcessor.h"
#include "processors/pitch/PitchShiftProcessor.h"
#include "processors/pitch/ReverseShiftProcessor.h"
#include "processors/reverb/DiffusorProcessor.h"
#include "processors/reverb/ModDiffuserProcessor.h"
#include "processors/reverb/ReverbProcessor.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "processors/tempo/TempoTriggerProcessor.h"
#include "processors/tempo/TimeInfoProcessor.h"
#include "processors/utility/ArithmeticProcessors.h"
#include "processors/utility/ClipProcessor.h"
#include "processors/utility/CrossfadeProcessor.h"
#include "processors/utility/DuckProcessor.h"
#include "processors/utility/EnvelopeFollowerProcessor.h"
#include "processors/utility/GainProcessors.h"
#include "processors/utility/MixerProcessors.h"
#include "processors/utility/ReducerProcessors.h"
#include "processors/utility/SwitchProcessors.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

// Rows without a factory name modules whose classes are not part of the program yet; such a
// name is known (a saved patch that uses it can be recognised) but cannot be made.
constinit const std::array<ProcessorRegistryEntry, processorRegistrySize> processorRegistry {{
    { AudioInNodeProcessor::registeredTypeName, makeProcessor<AudioInNodeProcessor> },
    { AudioOutNodeProcessor::registeredTypeName, makeProcessor<AudioOutNodeProcessor> },
    // Aliases with a preset channel; the modules report the class's own type name.
    { "AudioIn1NodeProcessor", makeProcessor<AudioInNodeProcessor, 0> },
    { "AudioIn2NodeProcessor", makeProcessor<AudioInNodeProcessor, 1> },
    { "AudioOut1NodeProcessor", makeProcessor<AudioOutNodeProcessor, 0> },
    { "AudioOut2NodeProcessor", makeProcessor<AudioOutNodeProcessor, 1> },
    { PassthroughProcessor::registeredTypeName, makeProcessor<PassthroughProcessor> },
    { GainProcessor::registeredTypeName, makeProcessor<GainProcessor> },
    { AmpModProcessor::registeredTypeName, makeProcessor<AmpModProcessor> },
    { LoopSamplerProcessor::registeredTypeName, makeProcessor<LoopSamplerProcessor> },
    { EnvelopeFollowerProcessor::registeredTypeName, makeProcessor<EnvelopeFollowerProcessor> },
    { DuckProcessor::registeredTypeName, makeProcessor<DuckProcessor> },
    { AudioToControlProcessor::registeredTypeName, makeProcessor<AudioToControlProcessor> },
    { ControlToAudioProcessor::registeredTypeName, makeProcessor<ControlToAudioProcessor> },
    { MixProcessor::registeredTypeName, makeProcessor<MixProcessor> },
    { AddProcessor::registeredTypeName, makeProcessor<AddProcessor> },
    { MultiplyProcessor::registeredTypeName, makeProcessor<MultiplyProcessor> },
    { SubtractProcessor::registeredTypeName, makeProcessor<SubtractProcessor> },
    { DivideProcessor::registeredTypeName, makeProcessor<DivideProcessor> },
    { Lin2DbProcessor::registeredTypeName, makeProcessor<Lin2DbProcessor> },
    { ClampProcessor::registeredTypeName, makeProcessor<ClampProcessor> },
    { ClipProcessor::registeredTypeName, makeProcessor<ClipProcessor> },
    { BitReducerProcessor::registeredTypeName, makeProcessor<BitReducerProcessor> },
    { SampleRateReducerProcessor::registeredTypeName, makeProcessor<SampleRateReducerProcessor> },
    { ScaleProcessor::registeredTypeName, makeProcessor<ScaleProcessor> },
    { InvertProcessor::registeredTypeName, makeProcessor<InvertProcessor> },
    { ConstantProcessor::registeredTypeName, makeProcessor<ConstantProcessor> },
    { ControlConstantProcessor::registeredTypeName, makeProcessor<ControlConstantProcessor> },
    { RandomParameterGeneratorProcessor::registeredTypeName, makeProcessor<RandomParameterGeneratorProcessor> },
    { BinaryControlMathProcessor::registeredTypeName, makeProcessor<BinaryControlMathProcessor> },
    { ControlLin2DbProcessor::registeredTypeName, makeProcessor<ControlLin2DbProcessor> },
    { ControlSwitchProcessor::registeredTypeName, makeProcessor<ControlSwitchProcessor> },
    { ControlSelectProcessor::registeredTypeName, makeProcessor<ControlSelectProcessor> },
    { MixerProcessor::registeredTypeName, makeProcessor<MixerProcessor> },
    { StereoMixerProcessor::registeredTypeName, makeProcessor<StereoMixerProcessor> },
    { SurroundMixerProcessor::registeredTypeName, makeProcessor<SurroundMixerProcessor> },
    { InputSwitchProcessor::registeredTypeName, makeProcessor<InputSwitchProcessor> },
    { OutputSwitchProcessor::registeredTypeName, makeProcessor<OutputSwitchProcessor> },
    { CrossfadeProcessor::registeredTypeName, makeProcessor<CrossfadeProcessor> },
    { ToneProcessor::registeredTypeName, makeProcessor<ToneProcessor> },
    { FilterProcessor::registeredTypeName, makeProcessor<FilterProcessor> },
    { LadderFilterProcessor::registeredTypeName, makeProcessor<LadderFilterProcessor> },
    { EqualizerProcessor::registeredTypeName, makeProcessor<EqualizerProcessor> },
    { "SK20FilterProcessor" },
    { IIRProcessor::registeredTypeName, makeProcessor<IIRProcessor> },
    { "FIRProcessor" },
    { HighCutProcessor::registeredTypeName, makeProcessor<HighCutProcessor> },
    { DelayNetProcessor::registeredTypeName, makeProcessor<DelayNetProcessor> },
    { OscillatorProcessor::registeredTypeName, makeProcessor<OscillatorProcessor> },
    { LfoProcessor::registeredTypeName, makeProcessor<LfoProcessor> },
    { ControlTableProcessor::registeredTypeName, makeProcessor<ControlTableProcessor> },
    { CurveControlProcessor::registeredTypeName, makeProcessor<CurveControlProcessor> },
    { TimeInfoProcessor::registeredTypeName, makeProcessor<TimeInfoProcessor> },
    { TempoTriggerProcessor::registeredTypeName, makeProcessor<TempoTriggerProcessor> },
    { SynchronizedLfoProcessor::registeredTypeName, makeProcessor<SynchronizedLfoProcessor> },
    { MultiLfoProcessor::registeredTypeName, makeProcessor<MultiLfoProcessor> },
    { DelayProcessor::registeredTypeName, makeProcessor<DelayProcessor> },
    { ModDelayProcessor::registeredTypeName, makeProcessor<ModDelayProcessor> },
    { MicroDelayProcessor::registeredTypeName, makeProcessor<MicroDelayProcessor> },
    { ReverseDelayProcessor::registeredTypeName, makeProcessor<ReverseDelayProcessor> },
    { ReverseShiftProcessor::registeredTypeName, makeProcessor<ReverseShiftProcessor> },
    { FrequencyShifterProcessor::registeredTypeName, makeProcessor<FrequencyShifterProcessor> },
    { FrequencyShiftChorusProcessor::registeredTypeName, makeProcessor<FrequencyShiftChorusProcessor> },
    { StereoFrequencyShiftChorusProcessor::registeredTypeName, makeProcessor<StereoFrequencyShiftChorusProcessor> },
    { MultiTapsProcessor::registeredTypeName, makeProcessor<MultiTapsProcessor> },
    { "AllpassProcessor" },
    { "PhaseShiftProcessor" },
    { "DeepPhaseShiftProcessor" },
    { DiffusorProcessor::registeredTypeName, makeProcessor<DiffusorProcessor> },
    { PitchShiftProcessor::registeredTypeName, makeProcessor<PitchShiftProcessor> },
    { MultiPitchProcessor::registeredTypeName, makeProcessor<MultiPitchProcessor> },
    { ReverbProcessor::registeredTypeName, makeProcessor<ReverbProcessor> },
    { KnobProcessor::registeredTypeName, makeProcessor<KnobProcessor> },
    { MacroKnobProcessor::registeredTypeName, makeProcessor<MacroKnobProcessor> },
    { PercentKnobProcessor::registeredTypeName, makeProcessor<PercentKnobProcessor> },
    { TextSelectorProcessor::registeredTypeName, makeProcessor<TextSelectorProcessor> },
    { SwitchKnobProcessor::registeredTypeName, makeProcessor<SwitchKnobProcessor> },
    { TempoSelectorProcessor::registeredTypeName, makeProcessor<TempoSelectorProcessor> },
    { AutomationProcessor::registeredTypeName, makeProcessor<AutomationProcessor> },
    { MultiOutputScaler::registeredTypeName, makeProcessor<MultiOutputScaler> },
    { MultiOutputRangeMapper::registeredTypeName, makeProcessor<MultiOutputRangeMapper> },
    { ModDiffuserProcessor::registeredTypeName, makeProcessor<ModDiffuserProcessor> },
    { ModDisperserProcessor::registeredTypeName, makeProcessor<ModDisperserProcessor> },
    { "SubmoduleProcessor", makeProcessor<SubmoduleProcessor> },
    { "SubmoduleAudioInputProcessor", makeProcessor<SubmoduleAudioInputProcessor> },
    { "SubmoduleAudioOutputProcessor", makeProcessor<SubmoduleAudioOutputProcessor> },
    { "SubmoduleModulationInputProcessor", makeProcessor<SubmoduleModulationInputProcessor> },
    { "SubmoduleModulationOutputProcessor", makeProcessor<SubmoduleModulationOutputProcessor> },
    { "SubmoduleParameterInputProcessor", makeProcessor<SubmoduleParameterInputProcessor> },
    { "SubmoduleParameterOutputProcessor", makeProcessor<SubmoduleParameterOutputProcessor> },
    { PdPatchProcessor::registeredTypeName, makeProcessor<PdPatchProcessor> },
}};

namespace
{
    // Gives the row itself, so a caller can tell an unknown name (null) from a known one without a
    // factory (a row whose factory is null). The pointer leads into processorRegistry, which lives
    // as long as the program, so it stays valid and must not be deleted. A second row with a name
    // already in use would compile but could never be reached, since the search stops at the first
    // match.
    const ProcessorRegistryEntry* findEntry (std::string_view typeName) noexcept
    {
        // Walks the rows from the front, at most 91 comparisons, which suits making modules but
        // not work done for each sample. The lambda captures a view, not a copy of the characters,
        // so nothing is allocated and the caller's text only has to live until the call returns.
        // "AudioIn2NodeProcessor" stops at the fourth row, while "audioin2nodeprocessor" runs
        // through to end().
        const auto found = std::find_if (processorRegistry.begin(), processorRegistry.end(),
                                         [typeName] (const auto& entry) { return entry.typeName == typeName; });

        // The test against end() has to come first, because end() must not be dereferenced. The &*
        // turns the iterator into a plain pointer, as a std::array iterator need not be a pointer
        // on each standard library.
        return found != processorRegistry.end() ? &*found : nullptr;
    }
} // namespace

// Tells whether a name is known, not whether a module can be made from it: "FIRProcessor" gives
// true here, yet createProcessor returns null for it. Code that needs the module itself must
// therefore test the pointer it gets from createProcessor and not rely on this answer.
bool isProcessorTypeRegistered (std::string_view typeName) noexcept
{
    // The table's 91 rows fill processorRegistrySize exactly, and this result depends on that.
    // With a larger size the spare elements would compile without complaint as rows with an empty
    // name and no factory, and an empty name would then count as registered here. With a smaller
    // size the table does not compile. Change the constant together with the rows.
    return findEntry (typeName) != nullptr;
}

// Finds the row, then runs its factory. Nothing is cached, so asking twice for one name gives two
// separate modules. The graph pointer is handed on without being read, so a null graph reaches the
// module's constructor unchanged. Unlike the two lookups this is not noexcept: the allocation or
// the module's constructor may throw, and the exception passes through to the caller.
std::shared_ptr<Loomwork::NodeProcessor> createProcessor (std::string_view typeName, Loomwork::Graph* graph)
{
    // One search serves both the checks and the call. Asking isProcessorTypeRegistered first would
    // walk the table a second time and still leave the factory to be tested.
    const auto* entry = findEntry (typeName);

    // The order of the tests matters: entry is null for an unknown name, and its factory may only
    // be read once that is ruled out. A misspelled name fails the first test,
    // "DeepPhaseShiftProcessor" passes it and fails the second. Both end in the same null, so a
    // caller that wants to report them differently has to ask isProcessorTypeRegistered as well.
    if (entry == nullptr || entry->factory == nullptr)
        return nullptr;

    // The factory is a plain function pointer with any extra constructor arguments fixed as
    // template arguments. "AudioIn2NodeProcessor" runs makeProcessor<AudioInNodeProcessor, 1>,
    // which constructs the class with the graph and 1, while the row under the class's own name
    // passes the graph alone. The shared pointer is converted to the base type but keeps the
    // deleter of the real class, and it goes straight to the caller: the registry holds on to
    // nothing.
    return entry->factory (graph);
}

} // namespace Quorvane::Nimbrel::Processors
