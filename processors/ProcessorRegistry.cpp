#include "processors/ProcessorRegistry.h"

#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/control/AudioToControlProcessor.h"
#include "processors/control/ControlToAudioProcessor.h"
#include "processors/io/PassthroughProcessor.h"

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
    { "GainProcessor" },
    { "AmpModProcessor" },
    { "LoopSamplerProcessor" },
    { "EnvelopeFollowerProcessor" },
    { "DuckProcessor" },
    { AudioToControlProcessor::registeredTypeName, makeProcessor<AudioToControlProcessor> },
    { ControlToAudioProcessor::registeredTypeName, makeProcessor<ControlToAudioProcessor> },
    { "MixProcessor" },
    { "AddProcessor" },
    { "MultiplyProcessor" },
    { "SubtractProcessor" },
    { "DivideProcessor" },
    { "Lin2DbProcessor" },
    { "ClampProcessor" },
    { "ClipProcessor" },
    { "BitReducerProcessor" },
    { "SampleRateReducerProcessor" },
    { "ScaleProcessor" },
    { "InvertProcessor" },
    { "ConstantProcessor" },
    { "ControlConstantProcessor" },
    { "RandomParameterGeneratorProcessor" },
    { "BinaryControlMathProcessor" },
    { "ControlLin2DbProcessor" },
    { "ControlSwitchProcessor" },
    { "ControlSelectProcessor" },
    { "MixerProcessor" },
    { "StereoMixerProcessor" },
    { "SurroundMixerProcessor" },
    { "InputSwitchProcessor" },
    { "OutputSwitchProcessor" },
    { "CrossfadeProcessor" },
    { "ToneProcessor" },
    { "FilterProcessor" },
    { "LadderFilterProcessor" },
    { "EqualizerProcessor" },
    { "SK20FilterProcessor" },
    { "IIRProcessor" },
    { "FIRProcessor" },
    { "HighCutProcessor" },
    { "DelayNetProcessor" },
    { "OscillatorProcessor" },
    { "LfoProcessor" },
    { "ControlTableProcessor" },
    { "CurveControlProcessor" },
    { "TimeInfoProcessor" },
    { "TempoTriggerProcessor" },
    { "SynchronizedLfoProcessor" },
    { "MultiLfoProcessor" },
    { "DelayProcessor" },
    { "ModDelayProcessor" },
    { "MicroDelayProcessor" },
    { "ReverseDelayProcessor" },
    { "ReverseShiftProcessor" },
    { "FrequencyShifterProcessor" },
    { "FrequencyShiftChorusProcessor" },
    { "StereoFrequencyShiftChorusProcessor" },
    { "MultiTapsProcessor" },
    { "AllpassProcessor" },
    { "PhaseShiftProcessor" },
    { "DeepPhaseShiftProcessor" },
    { "DiffusorProcessor" },
    { "PitchShiftProcessor" },
    { "MultiPitchProcessor" },
    { "ReverbProcessor" },
    { "KnobProcessor" },
    { "MacroKnobProcessor" },
    { "PercentKnobProcessor" },
    { "TextSelectorProcessor" },
    { "SwitchKnobProcessor" },
    { "TempoSelectorProcessor" },
    { "AutomationProcessor" },
    { "MultiOutputScaler" },
    { "MultiOutputRangeMapper" },
    { "ModDiffuserProcessor" },
    { "ModDisperserProcessor" },
    { "SubmoduleProcessor" },
    { "SubmoduleAudioInputProcessor" },
    { "SubmoduleAudioOutputProcessor" },
    { "SubmoduleModulationInputProcessor" },
    { "SubmoduleModulationOutputProcessor" },
    { "SubmoduleParameterInputProcessor" },
    { "SubmoduleParameterOutputProcessor" },
    { "PdPatchProcessor" },
}};

namespace
{
    const ProcessorRegistryEntry* findEntry (std::string_view typeName) noexcept
    {
        const auto found = std::find_if (processorRegistry.begin(), processorRegistry.end(),
                                         [typeName] (const auto& entry) { return entry.typeName == typeName; });

        return found != processorRegistry.end() ? &*found : nullptr;
    }
} // namespace

bool isProcessorTypeRegistered (std::string_view typeName) noexcept
{
    return findEntry (typeName) != nullptr;
}

std::shared_ptr<Loomwork::NodeProcessor> createProcessor (std::string_view typeName, Loomwork::Graph* graph)
{
    const auto* entry = findEntry (typeName);

    if (entry == nullptr || entry->factory == nullptr)
        return nullptr;

    return entry->factory (graph);
}

} // namespace Quorvane::Nimbrel::Processors
