/*
 * Exercises PdPatchProcessor as a node in a Graph, from its built-in gain patch through new
 * manifests, cloning and state restore. An accepted applyPatchAndManifest call rebuilds pins and
 * parameters from the manifest and carries over what still matches; a rejected one changes the
 * status text alone. Loading a state differs: it keeps the texts even when the manifest cannot be
 * read, while pins and parameters stay as they were. A patch text other than the built-in one must
 * also be allowed before the status becomes "Ready", and that permission reaches other modules
 * with the same text.
 */
#include "PdTestSupport.h"
#include "ProcessorHarness.h"

#include "engine/NodeNames.h"
#include "processors/pd/PdPatchTrust.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModuleInGraph;
using nimbrel::test::parameterValue;

namespace
{
    std::size_t pdNodeGroupSize (const NodeProcessor& module, PinSide side, const std::string& key)
    {
        const auto& groups = side == PinSide::input ? module.inputGroups : module.outputGroups;
        for (const auto& [id, group] : groups)
            if (group.name == key)
                return group.pinIds.size();
        // Stands for a group that does not exist, so that a check for 0 pins passes just for a
        // group that is present and empty.
        return 9999;
    }

    // The extra fields are pasted in front of "parameters", so a non-empty extra must end with its
    // own comma, as in "audioOutputs": 1, followed by a space.
    std::string pdNodeManifest (const std::string& parameters, const std::string& extra = {})
    {
        return R"({"name": "Test", )" + extra + R"("parameters": [)" + parameters + "]}";
    }
} // namespace

TEST (PdPatchProcessor, ANewModuleIsTheGainPatchAndNotCompiled)
{
    Graph graph;
    auto made = createProcessor ("PdPatchProcessor", &graph);
    ASSERT_NE (made, nullptr);
    initialiseNewNode (*made);
    // The cast is to a reference, so a registry that made another type would end the test with
    // std::bad_cast instead of a null pointer.
    auto& module = dynamic_cast<PdPatchProcessor&> (*made);

    EXPECT_EQ (module.typeName(), "PdPatchProcessor");
    EXPECT_EQ (module.displayName(), "PdPatch");
    EXPECT_EQ (module.shortName(), "Pd Gain");
    EXPECT_EQ (module.statusText(), "Not compiled");
    EXPECT_EQ (module.patchRevision(), 1u);
    EXPECT_EQ (pdNodeGroupSize (module, PinSide::input, "pd.audioInputs"), 1u);
    // The mod groups are present without pins; a missing group would give 9999 here.
    EXPECT_EQ (pdNodeGroupSize (module, PinSide::input, "pd.modInputs"), 0u);
    EXPECT_EQ (pdNodeGroupSize (module, PinSide::output, "pd.audioOutputs"), 1u);
    EXPECT_EQ (pdNodeGroupSize (module, PinSide::output, "pd.modOutputs"), 0u);
    EXPECT_EQ (module.parameterOrder, std::vector<std::string> { "gain" });
    EXPECT_EQ (module.pinnedParameterKeys, std::vector<std::string> { "gain" });

    const auto* gain = module.findParameter ("gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->displayName, "Gain");
    EXPECT_EQ (gain->minimum.load(), 0.0f);
    EXPECT_EQ (gain->maximum.load(), 2.0f);
    EXPECT_EQ (gain->value.load(), 1.0f);
    EXPECT_FALSE (gain->pinId.is_nil());
    ASSERT_EQ (module.portDeclarations.size(), 1u);
    EXPECT_EQ (module.portDeclarations[0].name, "pd.parameters");
    EXPECT_EQ (module.patchText(), defaultPdPatchText());
    EXPECT_EQ (module.processingLatency(), 64u);
}

// A parameter renamed from gain to level either inherits or starts afresh. When preserving, level
// takes over gain's pin id and its value 1.5, which fits the new range of 0 to 2. Otherwise it
// gets a new pin and its declared default 0.25, and the old pin leaves the inputs. Keeping the id
// matters because the module's inputs are looked up by it.
TEST (PdPatchProcessor, RenamedParameterKeepsItsPinAndValueWhenPreserving)
{
    for (const bool preserve : { true, false })
    {
        Graph graph;
        auto module = makeModuleInGraph<PdPatchProcessor> (graph);
        module->preserveParameterPinsOnCompile = preserve;
        module->findParameter ("gain")->setFloatValue (1.5f);
        // Copied before the apply, since gain can no longer be found afterwards.
        const auto oldPin = module->findParameter ("gain")->pinId;

        ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(),
                                                    pdNodeManifest (R"({"name": "level", "max": 2, "default": 0.25})"), false));

        EXPECT_EQ (module->findParameter ("gain"), nullptr);
        const auto* level = module->findParameter ("level");
        ASSERT_NE (level, nullptr);
        EXPECT_EQ (level->pinId == oldPin, preserve);
        EXPECT_EQ (level->value.load(), preserve ? 1.5f : 0.25f);
        EXPECT_EQ (module->pinnedParameterKeys, std::vector<std::string> { "level" });
        EXPECT_EQ (module->inputs.count (oldPin), preserve ? 1u : 0u);
        EXPECT_EQ (module->statusText(), "Ready");
        EXPECT_EQ (module->patchRevision(), 2u);
    }
}

// The new key level comes first in the list, but gain is still declared, so this is an added
// parameter and not a rename. Gain must keep its 1.5, and level starts at 0, the default taken
// from its missing min. Handing the old value to the first new key would move it to the wrong
// parameter.
TEST (PdPatchProcessor, ReKeyingSkipsAKeyThatStaysInTheManifest)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    module->findParameter ("gain")->setFloatValue (1.5f);
    ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(),
                                                pdNodeManifest (R"({"name": "level"}, {"name": "gain", "max": 2})"), false));

    EXPECT_EQ (module->parameterOrder, (std::vector<std::string> { "level", "gain" }));
    EXPECT_EQ (parameterValue (*module, "gain"), 1.5f);
    EXPECT_EQ (parameterValue (*module, "level"), 0.0f);
}

// Three manifests are applied in turn to one module, each starting from the state the previous one
// left. Narrowing the range pulls 1.5 down to 0.5 but keeps the pin, and raises no nodeAdded
// event. Changing the pin layout does raise it, so the check for its absence has to come before
// the second apply.
TEST (PdPatchProcessor, ManifestChangesRebuildPinsAndClampValues)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    module->findParameter ("gain")->setFloatValue (1.5f);
    const auto gainPin = module->findParameter ("gain")->pinId;
    nimbrel::test::GraphEventRecorder recorder;
    // Attached after the module has been placed in the graph, so that events from its creation are
    // not counted.
    graph.addListener (&recorder);

    ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(), pdNodeManifest (R"({"name": "gain", "max": 0.5})"), false));
    EXPECT_EQ (parameterValue (*module, "gain"), 0.5f);
    EXPECT_EQ (module->findParameter ("gain")->pinId, gainPin);
    EXPECT_FALSE (recorder.saw (GraphEventKind::nodeAdded));

    ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(),
                                                pdNodeManifest (R"({"name": "gain", "hasPin": false})", R"("audioOutputs": 3, "modInputs": 1, )"), false));
    // Without a pin the parameter itself remains, with a nil pin id, and its former pin is gone
    // from the inputs.
    EXPECT_TRUE (module->findParameter ("gain")->pinId.is_nil());
    EXPECT_EQ (module->inputs.count (gainPin), 0u);
    EXPECT_EQ (pdNodeGroupSize (*module, PinSide::output, "pd.audioOutputs"), 3u);
    EXPECT_EQ (pdNodeGroupSize (*module, PinSide::input, "pd.modInputs"), 1u);
    EXPECT_TRUE (recorder.saw (GraphEventKind::nodeAdded));

    ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(), pdNodeManifest ("", R"("audioOutputs": 1, )"), false));
    EXPECT_EQ (pdNodeGroupSize (*module, PinSide::output, "pd.audioOutputs"), 1u);
    // With the last parameter gone, the pd.parameters declaration goes too.
    EXPECT_TRUE (module->parameterOrder.empty());
    EXPECT_TRUE (module->portDeclarations.empty());
    graph.removeListener (&recorder);
}

// The crashing input the manifest fuzz target found: a range of plus or minus 1e20.
TEST (PdPatchProcessor, AHugeDeclaredRangeGivesAParameterWithinItsWholeNumberRange)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);

    ASSERT_TRUE (module->applyPatchAndManifest (defaultPdPatchText(),
                                                pdNodeManifest (R"({"name": "depth", "min": -1e20, "max": 1e20})"), false));
    const auto* depth = module->findParameter ("depth");
    ASSERT_NE (depth, nullptr);
    EXPECT_EQ (depth->minimum, -maximumPdParameterMagnitude);
    EXPECT_EQ (depth->maximum, maximumPdParameterMagnitude);
    // 1000000000 fits a 32-bit int and is exact as a float, so the whole-number bounds equal the
    // float bounds; 1e20 would not fit an int.
    EXPECT_EQ (depth->intMinimum, -1000000000);
    EXPECT_EQ (depth->intMaximum, 1000000000);
}

// The patch text and the manifest are accepted or refused together. "other patch" is discarded
// along with the unreadable manifest, and the revision stays at 1, so the previous session goes on
// unchanged.
TEST (PdPatchProcessor, RejectedManifestChangesOnlyTheStatus)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    const auto inputsBefore = module->inputs.size();

    EXPECT_FALSE (module->applyPatchAndManifest ("other patch", "[1]", true));
    EXPECT_EQ (module->statusText(), "Manifest is not valid JSON object.");
    EXPECT_EQ (module->patchText(), defaultPdPatchText());
    EXPECT_EQ (module->patchRevision(), 1u);
    EXPECT_EQ (module->inputs.size(), inputsBefore);
    EXPECT_EQ (module->shortName(), "Pd Gain");
}

TEST (PdPatchProcessor, CloneKeepsTextsValuesAndOptionButNotTheEngine)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    ASSERT_TRUE (module->applyPatchAndManifest ("#N canvas;\n", pdNodeManifest (R"({"name": "gain", "max": 2})"), false));
    module->preserveParameterPinsOnCompile = false;
    // This manifest names no default, which would make it 0, so finding 1.5 in the copy shows that
    // the value itself was carried over.
    module->findParameter ("gain")->setFloatValue (1.5f);

    auto copy = nimbrel::test::cloneAndCheck (graph, *module);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (parameterValue (*copy, "gain"), 1.5f);
    EXPECT_EQ (copy->patchText(), "#N canvas;\n");
    EXPECT_EQ (copy->manifestText(), module->manifestText());
    EXPECT_FALSE (copy->preserveParameterPinsOnCompile);
    EXPECT_FALSE (copy->isPatchTrusted()) << "a text nobody allowed stays so in its copy";
    EXPECT_EQ (copy->statusText(), pdPatchNotTrustedText);
    // The copy counts its revisions from 1, like a new module.
    EXPECT_EQ (copy->patchRevision(), 1u);
}

// Follows one state through modules that may not run its patch and one that may, then loads two
// states with unreadable manifests. The "not trusted" checks on this text have to come before
// allowPatch, as the permission holds from then on.
TEST (PdPatchProcessor, HostedStateRestoresTextsAndKeepsARejectedManifestText)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    ASSERT_TRUE (module->applyPatchAndManifest ("#N canvas;\n", pdNodeManifest (R"({"name": "depth"})", R"("modOutputs": 2, )"), false));
    module->findParameter ("depth")->setFloatValue (0.75f);
    juce::ValueTree state ("custom");
    module->saveCustomState (state);

    auto restored = makeModuleInGraph<PdPatchProcessor> (graph);
    restored->loadCustomState (state);
    EXPECT_EQ (restored->patchText(), "#N canvas;\n");
    EXPECT_EQ (restored->manifestText(), module->manifestText());
    EXPECT_EQ (pdNodeGroupSize (*restored, PinSide::output, "pd.modOutputs"), 2u);
    EXPECT_EQ (restored->parameterOrder, std::vector<std::string> { "depth" });
    EXPECT_EQ (restored->statusText(), "Pd patch not trusted yet: open the module to review and allow it");

    // Once allowed, the same text restores as ready to run.
    EXPECT_TRUE (restored->allowPatch (restored->patchText()));
    auto again = makeModuleInGraph<PdPatchProcessor> (graph);
    again->loadCustomState (state);
    EXPECT_EQ (again->statusText(), "Ready");

    juce::ValueTree broken ("custom");
    savePdHostedState (broken, PdHostedTexts { "kept patch", "not json", true });
    // Unlike a rejected apply, a load keeps both texts as they were saved, so an unreadable
    // manifest is not lost. The parameters still come from the last manifest that could be read,
    // which leaves depth in place.
    restored->loadCustomState (broken);
    EXPECT_EQ (restored->patchText(), "kept patch");
    EXPECT_EQ (restored->manifestText(), "not json");
    EXPECT_EQ (restored->statusText(), pdPatchNotTrustedText) << "a patch not allowed yet says so first, and alone";
    EXPECT_EQ (restored->parameterOrder, std::vector<std::string> { "depth" });

    juce::ValueTree builtInBroken ("custom");
    // The built-in patch needs no permission, so the manifest error is what remains to be
    // reported.
    savePdHostedState (builtInBroken, PdHostedTexts { defaultPdPatchText(), "not json", true });
    restored->loadCustomState (builtInBroken);
    EXPECT_EQ (restored->statusText(), "Manifest is not valid JSON object.") << "a patch that may run hears of its manifest";
}

// Both manifests arrive through a saved state instead of an apply, one nested 100000 deep and one
// listing 10000 ports where 64 are allowed. Neither may leave a partly rebuilt module behind:
// pins, parameter order and the manifest in force must equal those from before the load.
TEST (PdPatchProcessor, HostileManifestInAStateKeepsThePreviousSession)
{
    Graph graph;
    auto module = makeModuleInGraph<PdPatchProcessor> (graph);
    const auto inputs = module->inputs.size(), outputs = module->outputs.size();
    const auto order = module->parameterOrder;

    std::string manyPorts = R"({"audioOutputs": [)";
    for (int i = 0; i < 10000; ++i)
        manyPorts += std::string (i > 0 ? ", " : "") + R"({"description": "port"})";
    manyPorts += "]}";

    for (const auto& manifest : { R"({"audioInputs": )" + std::string (100000, '[') + std::string (100000, ']') + "}", manyPorts })
    {
        juce::ValueTree state ("custom");
        // Paired with the built-in patch text, because with a patch not yet allowed the status
        // would speak of that and hide the manifest's message.
        savePdHostedState (state, PdHostedTexts { defaultPdPatchText(), manifest, true });
        module->loadCustomState (state);
        // Checks just the start of the message, since the two manifests are refused for different
        // reasons.
        EXPECT_EQ (module->statusText().rfind ("Manifest ", 0), 0u) << module->statusText();
        EXPECT_EQ (module->inputs.size(), inputs);
        EXPECT_EQ (module->outputs.size(), outputs);
        EXPECT_EQ (module->parameterOrder, order);
        EXPECT_EQ (module->manifest(), defaultPdManifest());
    }
}
