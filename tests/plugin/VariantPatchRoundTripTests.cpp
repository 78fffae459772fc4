// A patch with variants, a front panel and a submodule inside a submodule, saved to a file and
// to the host state and read back into fresh processors: the same graph, values, variants and
// sound.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "documents/VariantSet.h"
#include "engine/ParameterSets.h"
#include "NestedPatchFixtures.h"

#include <map>
#include <set>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

// Flattens the graph into one map with keys such as "Sub/InnerGain.gain", so a single comparison
// of two maps covers missing modules, extra parameters and changed values. The floats are compared
// exactly: a value that loses precision on its way through a file counts as a difference.
std::map<std::string, float> parameterValues (lw::Graph& graph)
{
    std::map<std::string, float> values;
    for (const auto& [path, module] : modulesByPath (graph))
        for (const auto& [key, parameter] : module->parameters)
            values[path + "." + key] = parameter.value;
    return values;
}

// A variant's scope as "path.key = value" texts, nested scopes under their submodule's name.
std::set<std::string> scopeTexts (const ser::VariantScopeState& scope, const std::string& prefix = {})
{
    std::set<std::string> texts;
    for (const auto& entry : scope.modules)
    {
        const auto path = prefix + entry.nodeName.toStdString();
        for (const auto& [key, value] : entry.values)
            texts.insert (path + "." + key + " = " + value.toString().toStdString());
        // The nested scope gets the longer prefix, so DeepGain two levels down is listed under
        // "Sub/InnerSub/DeepGain" and can't be mistaken for a module of the same name higher up.
        // An entry without a nested scope has a null pointer here.
        if (entry.nested != nullptr)
            texts.merge (scopeTexts (*entry.nested, path + "/"));
    }
    return texts;
}

// The vector keeps the variants in document order while the texts of one scope are a sorted set.
// Comparing two results therefore fails on reordered variants but not on reordered modules within
// a scope.
std::vector<std::pair<juce::String, std::set<std::string>>> variantTexts (plugin::AudioPluginAudioProcessor& processor)
{
    std::vector<std::pair<juce::String, std::set<std::string>>> texts;
    for (const auto& variant : processor.getPatchDocument().variants.variants)
        texts.emplace_back (variant.name + " / " + variant.description, scopeTexts (variant.scope));
    return texts;
}

class VariantPatchRoundTrip : public ProcessorTest
{
protected:
    // Both tests use the same folder; createDirectory also succeeds when it is already there.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Plays one block of a constant input and returns its last sample on the first channel. A
    // caller that loads a patch passes the build count taken before loading, so the wait is for
    // the plan of the loaded graph.
    static float outputFor (plugin::AudioPluginAudioProcessor& processor, float input, std::uint64_t buildsBefore = 0)
    {
        // EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
        // function that returns a float.
        EXPECT_TRUE (waitForPlan (processor, buildsBefore));
        auto buffer = constantBlock (256, input);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer.getSample (0, 255);
    }

    // The source patch: the base, a startup variant "Warm" on GainA and the active variant
    // "Bright" on the two inner gains, a front panel, and a live edit outside Bright.
    void buildSource (plugin::AudioPluginAudioProcessor& source)
    {
        buildNestedPatch (source.getGraph());
        // Done before the first edit, so the built gains, -3 for InnerGain and -4 for DeepGain,
        // are what the base holds for them later.
        ASSERT_TRUE (source.updateActiveVariant());

        auto modules = modulesByPath (source.getGraph());
        // A cast to a reference throws if the module is no submodule, so a changed fixture fails
        // here and not at a null pointer further down.
        auto& sub = dynamic_cast<np::SubmoduleProcessor&> (*modules.at ("Sub"));
        auto& innerSub = dynamic_cast<np::SubmoduleProcessor&> (*modules.at ("Sub/InnerSub"));

        setModuleFloat (*modules.at ("GainA"), "gain", -1.0f);
        ASSERT_TRUE (source.saveCurrentAsVariant ("Warm", "startup", ser::VariantCaptureMode::SelectedModules,
                                                  { &source.getGraph(), { modules.at ("GainA")->id } }));
        // Back to the base before the next edits; otherwise Bright would be made on top of Warm,
        // with GainA at -1.
        ASSERT_TRUE (source.selectVariant ("Default"));

        setModuleFloat (*modules.at ("Sub/InnerGain"), "gain", -6.0f);
        setModuleFloat (*modules.at ("Sub/InnerSub/DeepGain"), "gain", -12.0f);
        ASSERT_TRUE (source.saveCurrentAsVariant ("Bright", {}, ser::VariantCaptureMode::SelectedModules,
                                                  { &sub.innerGraph(), { modules.at ("Sub/InnerGain")->id } }));
        // A selection names one graph and module ids in it. InnerGain and DeepGain live in
        // different graphs, so Bright is created with the first and then extended with the second
        // while it is active.
        ASSERT_TRUE (source.updateActiveVariantModules ({ &innerSub.innerGraph(), { modules.at ("Sub/InnerSub/DeepGain")->id } }));

        setModuleFloat (*modules.at ("GainA"), "gain", -2.5f);   // outside Bright: part of the base when saved

        // The panel is written directly into the document, so the state mutex is held from here to
        // the end of the function. The variant calls above run before it is taken.
        const std::scoped_lock lock (source.getStateMutex());
        auto& panel = source.getPatchDocument().frontPanel;
        panel.canvas.width = 777.0f;
        ser::FrontPanelItem knob;
        knob.id = "knob-1";
        knob.targetNodeName = "GainA";
        knob.parameterKey = "gain";
        panel.items.push_back (knob);
    }

    const juce::File folder = home().getChildFile ("variant-round-trip");
};

//==============================================================================
TEST_F (VariantPatchRoundTrip, APatchFileStartsInItsFirstVariantAndSoundsTheSameInTheSavedOne)
{
    plugin::AudioPluginAudioProcessor source;
    source.prepareToPlay (48000.0, 256);
    buildSource (source);
    ASSERT_EQ (source.getActiveVariantName(), "Bright");

    const auto file = folder.getChildFile ("nested.d00iri");
    ASSERT_TRUE (source.savePreset (file)) << source.getLastSaveError();
    const auto expected = outputFor (source, 0.5f);
    // The three gains are in series: -2.5 - 6 - 12 = -20.5 dB, a factor of about 0.0944, so an
    // input of 0.5 comes out near 0.0472.
    EXPECT_NEAR (expected, 0.5f * juce::Decibels::decibelsToGain (-2.5f - 6.0f - 12.0f), 1.0e-5f);

    plugin::AudioPluginAudioProcessor target;
    target.prepareToPlay (48000.0, 256);
    const auto buildsBefore = target.getGraphCompiler().planBuilds();
    ASSERT_TRUE (target.loadPatchFromPath (file)) << target.getLastLoadError();
    EXPECT_TRUE (target.takePendingLoadReport().isEmpty());

    auto sourceModules = modulesByPath (source.getGraph());
    // These module pointers are used again after the selectVariant calls below, which relies on a
    // variant switch setting values in the existing modules instead of rebuilding the graph.
    auto targetModules = modulesByPath (target.getGraph());
    // Equal counts together with every source path being found mean that the two graphs have the
    // same set of paths.
    ASSERT_EQ (targetModules.size(), sourceModules.size());
    for (const auto& [path, module] : sourceModules)
    {
        ASSERT_TRUE (targetModules.contains (path)) << path;
        EXPECT_EQ (targetModules.at (path)->typeName(), module->typeName()) << path;
    }
    EXPECT_EQ (cablesByPath (target.getGraph()), cablesByPath (source.getGraph()));
    EXPECT_EQ (variantTexts (target), variantTexts (source));
    EXPECT_EQ (target.getPatchDocument().frontPanel.canvas.width, 777.0f);
    ASSERT_EQ (target.getPatchDocument().frontPanel.items.size(), source.getPatchDocument().frontPanel.items.size());
    // The last item is the knob that buildSource appended. The size check before it keeps back()
    // from being called on an empty list.
    EXPECT_EQ (target.getPatchDocument().frontPanel.items.back().targetNodeName, "GainA");

    // The file holds the base and its startup variant is the first one.
    EXPECT_EQ (target.getActiveVariantName(), "Warm");
    EXPECT_EQ (targetModules.at ("GainA")->findParameter ("gain")->value, -1.0f);
    // The inner gains are the base's -3 and -4: Bright's -6 and -12 must not have leaked into the
    // base when the file was saved with Bright active.
    EXPECT_EQ (targetModules.at ("Sub/InnerGain")->findParameter ("gain")->value, -3.0f);
    EXPECT_EQ (targetModules.at ("Sub/InnerSub/DeepGain")->findParameter ("gain")->value, -4.0f);
    EXPECT_FALSE (target.isActiveVariantModified());

    // Selecting the variant that was active when saving gives back the saved values and sound.
    ASSERT_TRUE (target.selectVariant ("Bright"));
    EXPECT_EQ (parameterValues (target.getGraph()), parameterValues (source.getGraph()));
    EXPECT_FALSE (target.isActiveVariantModified());
    EXPECT_FLOAT_EQ (outputFor (target, 0.5f, buildsBefore), expected);

    ASSERT_TRUE (target.selectVariant ("Default"));
    // The live edit was made while Bright was active but outside its scope, so the saved base has
    // -2.5 for GainA.
    EXPECT_EQ (targetModules.at ("GainA")->findParameter ("gain")->value, -2.5f);
}

TEST_F (VariantPatchRoundTrip, TheHostStateKeepsTheActiveVariant)
{
    plugin::AudioPluginAudioProcessor source;
    source.prepareToPlay (48000.0, 256);
    buildSource (source);
    const auto expected = outputFor (source, 0.5f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    plugin::AudioPluginAudioProcessor target;
    target.prepareToPlay (48000.0, 256);
    const auto buildsBefore = target.getGraphCompiler().planBuilds();
    target.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EXPECT_EQ (target.getActiveVariantName(), "Bright");
    // Programs count from zero in variant order: Default 0, Warm 1, Bright 2.
    EXPECT_EQ (target.getCurrentProgram(), 2) << "the host program follows the restored active variant";
    // Compared with the source and not with a fixed answer, so the test doesn't decide whether an
    // edit outside the variant's scope counts as a modification.
    EXPECT_EQ (target.isActiveVariantModified(), source.isActiveVariantModified());
    EXPECT_EQ (cablesByPath (target.getGraph()), cablesByPath (source.getGraph()));
    EXPECT_EQ (variantTexts (target), variantTexts (source));
    EXPECT_EQ (parameterValues (target.getGraph()), parameterValues (source.getGraph()));
    EXPECT_EQ (target.getPatchDocument().frontPanel.canvas.width, 777.0f);
    EXPECT_FLOAT_EQ (outputFor (target, 0.5f, buildsBefore), expected);

    // The live edit outside Bright joins the base on leaving Bright, here as in the source.
    ASSERT_TRUE (target.selectVariant ("Warm"));
    ASSERT_TRUE (source.selectVariant ("Warm"));
    EXPECT_EQ (parameterValues (target.getGraph()), parameterValues (source.getGraph()));
    ASSERT_TRUE (target.selectVariant ("Default"));
    // Warm had set GainA to -1 in between, so reading -2.5 shows that the live edit was kept in
    // the base and not just left standing in the module.
    EXPECT_EQ (modulesByPath (target.getGraph()).at ("GainA")->findParameter ("gain")->value, -2.5f);
}

} // namespace
} // namespace nimbrel::test
