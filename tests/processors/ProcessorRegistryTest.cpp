/*
 * Pins down the table that maps saved type names to module factories. The table is compared row by
 * row with a list kept here, then exercised through isProcessorTypeRegistered and createProcessor
 * with known names, near misses and rows that have no factory. The last tests look at what a
 * factory hands back: a bare module that belongs to no graph's node list until it is added, and
 * audio aliases whose channel is already chosen before initialiseNewNode runs.
 */
#include "processors/ProcessorRegistry.h"

#include "engine/NodeNames.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/io/PassthroughProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace
{
using namespace Quorvane::Nimbrel::Processors;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::NodeProcessor;

// The saved type names of every module, in lookup order. Written out independently of the table
// so that a renamed, dropped or reordered row shows up here.
constexpr std::array<std::string_view, 91> expectedTypeNames {
    "AudioInNodeProcessor", "AudioOutNodeProcessor", "AudioIn1NodeProcessor", "AudioIn2NodeProcessor",
    "AudioOut1NodeProcessor", "AudioOut2NodeProcessor", "PassthroughProcessor", "GainProcessor",
    "AmpModProcessor", "LoopSamplerProcessor", "EnvelopeFollowerProcessor", "DuckProcessor",
    "AudioToControlProcessor", "ControlToAudioProcessor", "MixProcessor", "AddProcessor",
    "MultiplyProcessor", "SubtractProcessor", "DivideProcessor", "Lin2DbProcessor",
    "ClampProcessor", "ClipProcessor", "BitReducerProcessor", "SampleRateReducerProcessor",
    "ScaleProcessor", "InvertProcessor", "ConstantProcessor", "ControlConstantProcessor",
    "RandomParameterGeneratorProcessor", "BinaryControlMathProcessor", "ControlLin2DbProcessor", "ControlSwitchProcessor",
    "ControlSelectProcessor", "MixerProcessor", "StereoMixerProcessor", "SurroundMixerProcessor",
    "InputSwitchProcessor", "OutputSwitchProcessor", "CrossfadeProcessor", "ToneProcessor",
    "FilterProcessor", "LadderFilterProcessor", "EqualizerProcessor", "SK20FilterProcessor",
    "IIRProcessor", "FIRProcessor", "HighCutProcessor", "DelayNetProcessor",
    "OscillatorProcessor", "LfoProcessor", "ControlTableProcessor", "CurveControlProcessor",
    "TimeInfoProcessor", "TempoTriggerProcessor", "SynchronizedLfoProcessor", "MultiLfoProcessor",
    "DelayProcessor", "ModDelayProcessor", "MicroDelayProcessor", "ReverseDelayProcessor",
    "ReverseShiftProcessor", "FrequencyShifterProcessor", "FrequencyShiftChorusProcessor", "StereoFrequencyShiftChorusProcessor",
    "MultiTapsProcessor", "AllpassProcessor", "PhaseShiftProcessor", "DeepPhaseShiftProcessor",
    "DiffusorProcessor", "PitchShiftProcessor", "MultiPitchProcessor", "ReverbProcessor",
    "KnobProcessor", "MacroKnobProcessor", "PercentKnobProcessor", "TextSelectorProcessor",
    "SwitchKnobProcessor", "TempoSelectorProcessor", "AutomationProcessor", "MultiOutputScaler",
    "MultiOutputRangeMapper", "ModDiffuserProcessor", "ModDisperserProcessor", "SubmoduleProcessor",
    "SubmoduleAudioInputProcessor", "SubmoduleAudioOutputProcessor", "SubmoduleModulationInputProcessor", "SubmoduleModulationOutputProcessor",
    "SubmoduleParameterInputProcessor", "SubmoduleParameterOutputProcessor", "PdPatchProcessor",
};

TEST (ProcessorRegistry, HoldsEveryTypeNameInLookupOrder)
{
    // The sizes must agree before the loop below uses one index for both tables.
    ASSERT_EQ (processorRegistry.size(), expectedTypeNames.size());

    for (std::size_t i = 0; i < expectedTypeNames.size(); ++i)
        EXPECT_EQ (processorRegistry[i].typeName, expectedTypeNames[i]) << "row " << i;

    // Repeats one position as a plain number, so it still fails if both tables are changed
    // together in a way that moves this row.
    EXPECT_EQ (processorRegistry[83].typeName, "SubmoduleProcessor");
}

TEST (ProcessorRegistry, NamesAreUniqueAndWithoutSurroundingBlanks)
{
    std::set<std::string_view> seen;

    for (const auto& entry : processorRegistry)
    {
        // insert reports false in second when the name is already in the set, which exposes a
        // duplicate row.
        EXPECT_TRUE (seen.insert (entry.typeName).second) << entry.typeName;
        // Fatal, because front and back have no defined result on an empty view.
        ASSERT_FALSE (entry.typeName.empty());
        EXPECT_NE (entry.typeName.front(), ' ');
        EXPECT_NE (entry.typeName.back(), ' ');
        // Sends the name back through the lookup, so a row that is in the table but cannot be
        // found fails here.
        EXPECT_TRUE (isProcessorTypeRegistered (entry.typeName)) << entry.typeName;
    }
}

TEST (ProcessorRegistry, LookupComparesExactBytes)
{
    // The name has 13 characters and the length 14 takes in the zero byte after it. Without an
    // explicit length the string would end at that byte and equal the registered name.
    const std::string withEmbeddedNul ("GainProcessor\0", 14);

    // The misses differ from real names in case, in a blank before or after, by being cut short or
    // by a trailing zero byte. A lookup that folds case, trims, matches prefixes or stops at a
    // zero byte would accept at least one of them.
    for (const std::string_view miss : { std::string_view ("gainprocessor"), std::string_view ("GAINPROCESSOR"),
                                         std::string_view ("GainProcessor "), std::string_view (" GainProcessor"),
                                         std::string_view ("Gain"), std::string_view ("GainProcess"),
                                         std::string_view ("FaustProcessor"), std::string_view (""),
                                         std::string_view (withEmbeddedNul), std::string_view ("audioInNodeProcessor") })
    {
        Graph graph;
        EXPECT_FALSE (isProcessorTypeRegistered (miss)) << '"' << miss << '"';
        // An unknown name gives a null pointer rather than an exception, so callers have to test
        // the result.
        EXPECT_EQ (createProcessor (miss, &graph), nullptr) << '"' << miss << '"';
    }
}

TEST (ProcessorRegistry, NameWithoutFactoryIsRegisteredButCannotBeMade)
{
    Graph graph;

    for (const auto& entry : processorRegistry)
    {
        // Only rows without a factory matter here; the rest are covered by the next test.
        if (entry.factory != nullptr)
            continue;

        EXPECT_TRUE (isProcessorTypeRegistered (entry.typeName));
        // Being registered therefore does not promise a module: code that creates one must check
        // for null even after isProcessorTypeRegistered returned true.
        EXPECT_EQ (createProcessor (entry.typeName, &graph), nullptr) << entry.typeName;
    }
}

// Every row that can make its module makes one that reports the row's name, except the audio
// aliases, which report their class's own name so that saved graphs never contain an alias.
TEST (ProcessorRegistry, MadeModulesReportTheirRowName)
{
    // One graph serves all rows, since making a module does not add it to the graph's nodes.
    Graph graph;

    for (const auto& entry : processorRegistry)
    {
        if (entry.factory == nullptr)
            continue;

        const auto processor = createProcessor (entry.typeName, &graph);
        ASSERT_NE (processor, nullptr) << entry.typeName;

        std::string expected (entry.typeName);
        // The prefix covers the plain name and both numbered aliases: AudioIn2NodeProcessor, for
        // instance, must report AudioInNodeProcessor. The submodule audio rows begin with
        // Submodule and keep their own names.
        if (expected.starts_with ("AudioIn"))
            expected = "AudioInNodeProcessor";
        else if (expected.starts_with ("AudioOut"))
            expected = "AudioOutNodeProcessor";

        EXPECT_EQ (processor->typeName(), expected);
    }
}

TEST (ProcessorRegistry, FactoryMakesAnUnattachedModuleWithoutIdentityPinsOrParameters)
{
    Graph graph;
    const auto processor = createProcessor ("PassthroughProcessor", &graph);

    ASSERT_NE (processor, nullptr);
    // The module knows its graph from the start, while the graph does not list it yet, as the
    // nodes check below shows.
    EXPECT_EQ (processor->ownerGraph, &graph);
    // Id, name, pins and parameters are still empty at this stage, so code that needs them must
    // run initialiseNewNode first.
    EXPECT_TRUE (processor->id.is_nil());
    EXPECT_TRUE (processor->name.empty());
    EXPECT_TRUE (processor->inputs.empty());
    EXPECT_TRUE (processor->outputs.empty());
    EXPECT_TRUE (processor->parameters.empty());
    EXPECT_FALSE (processor->attached);
    EXPECT_TRUE (graph.nodes.empty());

    // The module can hand out shared ownership of itself from the start.
    EXPECT_EQ (processor->shared_from_this(), processor);

    // A null graph is accepted and simply stored as the owner.
    const auto withoutGraph = createProcessor ("AudioOutNodeProcessor", nullptr);
    ASSERT_NE (withoutGraph, nullptr);
    EXPECT_EQ (withoutGraph->ownerGraph, nullptr);
}

TEST (ProcessorRegistry, AudioAliasesPresetTheChannel)
{
    struct Case
    {
        std::string_view typeName;
        // The name the module reports itself, which for an alias differs from the name it was made
        // with.
        std::string_view className;
        std::string displayName;
        // Counted from 1, as in the channel parameter; getChannelIndex counts from 0.
        std::int32_t channel;
    };

    const Case cases[] {
        { "AudioInNodeProcessor", "AudioInNodeProcessor", "AIn1", 1 },
        { "AudioIn1NodeProcessor", "AudioInNodeProcessor", "AIn1", 1 },
        { "AudioIn2NodeProcessor", "AudioInNodeProcessor", "AIn2", 2 },
        { "AudioOutNodeProcessor", "AudioOutNodeProcessor", "AOut1", 1 },
        { "AudioOut1NodeProcessor", "AudioOutNodeProcessor", "AOut1", 1 },
        { "AudioOut2NodeProcessor", "AudioOutNodeProcessor", "AOut2", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.typeName));
        // A new graph for each case keeps names from clashing, so that AIn1 does not gain a number
        // when it comes up again.
        Graph graph;
        const auto processor = createProcessor (c.typeName, &graph);
        ASSERT_NE (processor, nullptr);

        // Input and output modules are both reached through this shared base, so one loop can
        // check them all.
        const auto* audioModule = dynamic_cast<AudioIoNodeProcessor*> (processor.get());
        ASSERT_NE (audioModule, nullptr);
        // Read before initialiseNewNode, so the channel must come from the factory:
        // AudioIn2NodeProcessor gives index 1 here.
        EXPECT_EQ (audioModule->getChannelIndex(), c.channel - 1);

        // Creates the parameters; the checks below make sure this step keeps the preset channel
        // instead of falling back to 1.
        Quorvane::Loomwork::initialiseNewNode (*processor);
        EXPECT_EQ (processor->typeName(), c.className);
        EXPECT_EQ (processor->displayName(), c.displayName);
        EXPECT_EQ (processor->name, c.displayName);

        const auto* channel = processor->findParameter ("channel");
        ASSERT_NE (channel, nullptr);
        EXPECT_EQ (channel->intValue, c.channel);
    }
}

} // namespace
