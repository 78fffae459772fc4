// The diffusor, the mod diffuser and the reverb, set away from their defaults (sections, lines,
// modulation): a patch save and load and a host-state save and restore give a module that
// answers the same input with the same output, sample for sample, its modulation included; a
// clone keeps every value. NaN and infinite inputs never make them put out anything but finite
// samples.

#include "ReverbTestSupport.h"
#include "SavedGraphRoundTrip.h"

#include "processors/ProcessorRegistry.h"
#include "processors/reverb/ReverbProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace lw = Quorvane::Loomwork;
using nimbrel::test::parameterValue;
using nimbrel::test::preparePins;
using nimbrel::test::setParameter;
using nimbrel::test::reverb::runStereo;
using nimbrel::test::reverb::useRate;

// One row per module type. The pin group is resized to the entry count before the values go in,
// from first to last, so an indexed key (counted from 1) finds its entry and a later pair can
// override an earlier one.
struct FamilySettings
{
    std::string typeName;
    std::string groupName;
    std::int32_t entries;
    std::vector<std::pair<std::string, float>> values;
};

// Order matters twice. The alias test takes row 0 and expects its 13.5 in the saved text. In the
// reverb's row maxdelay precedes the line delays: 9000 ms over nine lines allows 1000 ms each, so
// 700 fits, while the default 2000 ms would allow about 222.
const std::vector<FamilySettings> familySettings {
    { "DiffusorProcessor", "delays", 4,
      { { "diffusion", 0.8f }, { "size", 0.7f }, { "gliderate", 0.6f }, { "delays[1].delayamt", 13.5f },
        { "delays[3].delayamt", 41.0f }, { "delays[4].g", -0.7f } } },
    { "ModDiffuserProcessor", "delays", 3,
      { { "diffusion", 0.7f }, { "moddepth", 2.5f }, { "modrate", 30.0f }, { "modratespan", 0.6f }, { "chaos", 0.4f },
        { "delays[1].delayamt", 9.0f }, { "delays[3].g", 0.3f }, { "gliderate", 0.95f } } },
    { "ReverbProcessor", "delayLines", 9,
      { { "weights", 2 }, { "readmode", 4 }, { "maxdelay", 9000 }, { "decay", 2.5f }, { "roomsize", 0.8f }, { "predelay", 12 },
        { "inputdecayscale", 0.5f }, { "outputdecayscale", 0.3f }, { "lowfreq", 300 }, { "lowatten", -4 },
        { "highfreq", 5000 }, { "highatten", -6 }, { "moddepth", 1.5f }, { "modrate", 0.4f }, { "modspread", 0.6f },
        { "modbias", 0 }, { "panmod", 1.4f }, { "gliderate", 0.3f }, { "delayLines[2].delay", 37.0f },
        { "delayLines[9].delay", 700.0f } } },   // above the 100 ms lines of the default maximum
};

// A deterministic, broadband input.
float familyInput (int n)
{
    // Two sines plus a click at every 211th sample, sample 0 included. The value depends on n
    // alone, so separate modules can be fed the same signal.
    return 0.5f * std::sin (0.029f * static_cast<float> (n)) + 0.2f * std::sin (1.3f * static_cast<float> (n))
           + (n % 211 == 0 ? 0.6f : 0.0f);
}

// Returns null when creation fails. EXPECT reports it, since ASSERT cannot be used in a function
// that returns a value.
std::shared_ptr<lw::NodeProcessor> addFamilyModule (lw::Graph& graph, const FamilySettings& settings)
{
    auto module = proc::createProcessor (settings.typeName, &graph);
    EXPECT_NE (module, nullptr) << settings.typeName;
    if (module == nullptr)
        return nullptr;

    lw::initialiseNewNode (*module);
    // findProbe looks for this name, as the module in a loaded graph is another object than the
    // one saved.
    module->name = "Probe";
    graph.addNode (module);
    // Has to come before the values: delays[4].g needs a fourth entry to land on.
    module->resizePinGroup (settings.groupName, settings.entries);
    for (const auto& [key, value] : settings.values)
        setParameter (*module, key, value);
    return module;
}

// Gives the first node of that name, or null when there is none or it is not a NodeProcessor.
std::shared_ptr<lw::NodeProcessor> findProbe (lw::Graph& graph)
{
    for (const auto& [id, node] : graph.nodes)
        if (node->name == "Probe")
            return std::dynamic_pointer_cast<lw::NodeProcessor> (node);
    return nullptr;
}

// Runs both modules for 12000 samples, a quarter of a second at 48 kHz, with unequal left and
// right inputs so that swapped channels would show. The comparison has no tolerance, and a NaN
// fails it since NaN equals nothing.
void expectSameStereoOutputs (lw::NodeProcessor& expected, lw::NodeProcessor& actual)
{
    preparePins (expected);
    preparePins (actual);

    for (int n = 0; n < 12000; ++n)
    {
        const auto input = familyInput (n);
        ASSERT_EQ (runStereo (expected, input, -0.5f * input), runStereo (actual, input, -0.5f * input)) << "sample " << n;
    }
}

// Compares the copy with what the source holds, not with the table, so a value the source limited
// on the way in still has to match.
void expectSameValues (const lw::NodeProcessor& source, const lw::NodeProcessor& copy, const FamilySettings& settings)
{
    EXPECT_EQ (copy.variableGroupCount (settings.groupName), settings.entries);
    for (const auto& [key, value] : settings.values)
        EXPECT_EQ (parameterValue (copy, key), parameterValue (source, key)) << key;
}

using FamilySaveAndRestore = std::function<ser::GraphLoadReport (lw::Graph& source, lw::Graph& destination)>;

void expectRestoredFamilyPlaysTheSame (const FamilySaveAndRestore& saveAndRestore)
{
    for (const auto& settings : familySettings)
    {
        SCOPED_TRACE (settings.typeName);
        lw::Graph source, destination;
        useRate (source, 48000.0f);
        useRate (destination, 48000.0f);
        auto original = addFamilyModule (source, settings);
        ASSERT_NE (original, nullptr);

        EXPECT_TRUE (saveAndRestore (source, destination).published);
        auto restored = findProbe (destination);
        ASSERT_NE (restored, nullptr);
        // Parameters are compared before any sample runs, so a lost value is reported by its key
        // and not just as a differing sample.
        expectSameValues (*original, *restored, settings);
        expectSameStereoOutputs (*original, *restored);
    }
}

TEST (ReverbFamilyState, APatchSaveAndLoadKeepsEverySampleModulationIncluded)
{
    expectRestoredFamilyPlaysTheSame (&nimbrel::test::restoreThroughPatch);
}

TEST (ReverbFamilyState, AHostStateSaveAndRestoreKeepsEverySampleModulationIncluded)
{
    expectRestoredFamilyPlaysTheSame (&nimbrel::test::restoreThroughHostState);
}

// A patch stores a section's delay under "delay", beside "g".
TEST (ReverbFamilyState, SectionDelaysAreSavedUnderTheirAlias)
{
    lw::Graph graph;
    useRate (graph, 48000.0f);
    addFamilyModule (graph, familySettings[0]);
    ser::NodeDescriptorMap descriptors;
    ser::GraphRateSettings rates;
    const auto text = ser::graphStateToText (ser::writeGraphState (&graph, descriptors, rates)).toStdString();

    EXPECT_NE (text.find ("\"as1\""), std::string::npos) << text;
    EXPECT_NE (text.find ("\"delay\": 13.5"), std::string::npos) << text;
    // The parameter's own key must not appear anywhere in the text, not even beside the alias.
    EXPECT_EQ (text.find ("delayamt"), std::string::npos) << text;
}

// Every stored profile value, the default 5 included, comes back as itself.
TEST (ReverbFamilyState, EveryProfileValueComesBackFromAPatch)
{
    for (std::int32_t weights = 0; weights < 9; ++weights)
    {
        lw::Graph source, destination;
        useRate (source, 48000.0f);
        auto reverb = addFamilyModule (source, { "ReverbProcessor", "delayLines", 20, {} });
        reverb->findParameter ("weights")->setChoiceValue (weights);
        reverb->dispatchParameterChange (reverb->findParameter ("weights"), lw::ChangeOrigin::userEdit);

        ASSERT_TRUE (nimbrel::test::restoreThroughPatch (source, destination).published);
        auto restored = std::dynamic_pointer_cast<proc::ReverbProcessor> (findProbe (destination));
        ASSERT_NE (restored, nullptr);
        // The stored choice and the module's own setting are both read, since one could come back
        // without the other.
        EXPECT_EQ (restored->findParameter ("weights")->intValue.load(), weights);
        EXPECT_EQ (restored->setting (proc::ReverbSetting::weights), static_cast<float> (weights));
    }
}

// A clone keeps every value; without modulation it plays as its source does (with modulation it
// takes a seed of its own and wanders its own way).
TEST (ReverbFamilyState, AClonePlaysLikeItsSourceWhenNothingModulates)
{
    for (auto settings : familySettings)
    {
        SCOPED_TRACE (settings.typeName);
        // The added zero comes last and so overrides the depth set earlier in the row, 2.5 or 1.5.
        // The diffusor's row has no moddepth.
        if (settings.typeName != "DiffusorProcessor")
            settings.values.emplace_back ("moddepth", 0.0f);

        lw::Graph graph;
        useRate (graph, 48000.0f);
        auto source = addFamilyModule (graph, settings);
        auto copy = source->clone();
        ASSERT_NE (copy, nullptr);
        expectSameValues (*source, *copy, settings);
        expectSameStereoOutputs (*source, *copy);
    }
}

TEST (ReverbFamilyState, NonFiniteInputsLeaveOnlyFiniteOutputs)
{
    // The last value is finite but close to the float limit of about 3.4e38, so a sum of two of
    // them overflows to infinity.
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 3.0e38f };

    for (const auto& settings : familySettings)
    {
        SCOPED_TRACE (settings.typeName);
        lw::Graph graph;
        useRate (graph, 48000.0f);
        auto module = addFamilyModule (graph, settings);
        preparePins (*module);

        for (int n = 0; n < 20000; ++n)
        {
            // One bad sample per thousand, in turn: NaN at 7, infinity at 1007, minus infinity at
            // 2007, 3.0e38 at 3007, then NaN again at 4007. The ordinary samples between them
            // would reveal a NaN caught in a feedback path.
            const auto input = n % 1000 == 7 ? bad[(n / 1000) % 4] : familyInput (n);
            const auto [left, right] = runStereo (*module, input, input);
            ASSERT_TRUE (std::isfinite (left)) << n;
            ASSERT_TRUE (std::isfinite (right)) << n;
        }
    }
}

} // namespace
