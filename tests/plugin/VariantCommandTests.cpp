// The processor's variant commands and the tracking they keep: what each command refuses, what
// it changes in the variant list, the base and the live values, the program the host sees, and
// that each change clears the parameter-value undo history.

#include "PluginTestSupport.h"

#include "documents/VariantCapture.h"
#include "engine/ParameterSets.h"
#include "plugin/ParameterValuesAction.h"
#include "processors/nested/SubmoduleProcessor.h"

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;
namespace np = Quorvane::Nimbrel::Processors;
using ser::VariantCaptureMode;

// The parameter is dereferenced without a check, so the module must have a "gain". The value is
// the live one, not one stored in a variant or the base.
float gainOf (const std::shared_ptr<lw::NodeProcessor>& module) { return module->findParameter ("gain")->value; }

// AIn1 -> GainA -> GainB -> AOut1 and a submodule Sub holding InnerGain and InnerSub, which holds
// DeepGain; an Automation module Auto can drive parameters by cable. Both base scopes are
// captured from this graph, with the base active and nothing modified.
class VariantCommands : public ProcessorTest
{
protected:
    // The order matters: modules, cables and gains have to be in place before the base is
    // captured, or the tests would compare against a base that lacks them. A fatal failure in here
    // keeps the test body from running.
    void SetUp() override
    {
        auto& graph = processor.getGraph();
        removeAllModules (graph);
        in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
        out = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
        gainA = addNamed (graph, "GainProcessor", "GainA");
        gainB = addNamed (graph, "GainProcessor", "GainB");
        automation = addNamed (graph, "AutomationProcessor", "Auto");
        sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNamed (graph, "SubmoduleProcessor", "Sub"));
        // Nested modules are added to the inner graph of their submodule, so Sub and InnerSub must
        // exist first. DeepGain ends up two levels below the root.
        innerGain = addNamed (sub->innerGraph(), "GainProcessor", "InnerGain");
        innerSub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNamed (sub->innerGraph(), "SubmoduleProcessor", "InnerSub"));
        deepGain = addNamed (innerSub->innerGraph(), "GainProcessor", "DeepGain");
        connect (graph, *in, *gainA);
        connect (graph, *gainA, *gainB);
        connect (graph, *gainB, *out);

        // Four different gains (-3, -6, 2, 4), so that a value restored to the wrong module shows
        // up in the checks.
        setGain (gainA, -3.0f);
        setGain (gainB, -6.0f);
        setGain (innerGain, 2.0f);
        setGain (deepGain, 4.0f);

        // With the base active this captures the whole graph into both base scopes, but it also
        // marks the patch values as modified.
        ASSERT_TRUE (processor.updateActiveVariant());
        // Applies the base just captured, which changes no gain but lowers the modified flag, so
        // that each test starts unmodified.
        ASSERT_TRUE (processor.revertToStoredVariant());
    }

    static void setGain (const std::shared_ptr<lw::NodeProcessor>& module, float gainDb)
    {
        setModuleFloat (*module, "gain", gainDb);
    }

    // Cables an Automation module of the target's own graph into the target's "gain".
    lw::Uuid cableAutomationInto (const std::shared_ptr<lw::NodeProcessor>& target)
    {
        // A cable joins pins of one graph, so the source has to live in the same graph as the
        // target: the fixture's Auto for the root, a newly added InnerAuto for a nested one.
        auto& graph = *target->ownerGraph;
        const auto source = &graph == &processor.getGraph() ? automation : addNamed (graph, "AutomationProcessor", "InnerAuto");
        lw::Uuid output;
        // Finds the output by its kind rather than by name. If a module had several parameter
        // outputs, the last one visited would be used.
        for (const auto& [id, pin] : source->outputs)
            if (pin.kind == lw::PinKind::parameter)
                output = id;
        const auto edge = graph.connect (output, target->findParameter ("gain")->pinId);
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // connection is recorded and an empty id is returned.
        EXPECT_TRUE (edge.has_value());
        return edge.has_value() ? edge->id : lw::Uuid {};
    }

    // Saves a variant holding only these gains, then selects the base again.
    void saveGainVariant (const juce::String& name, std::vector<std::pair<std::shared_ptr<lw::NodeProcessor>, float>> gains)
    {
        std::vector<std::pair<std::shared_ptr<lw::NodeProcessor>, float>> before;
        // The selection names the root graph, so the modules passed in must be modules of the
        // root, not of a submodule.
        plugin::ModuleSelection selection { &processor.getGraph(), {} };
        for (const auto& [module, gain] : gains)
        {
            before.emplace_back (module, gainOf (module));
            setGain (module, gain);
            selection.moduleIds.push_back (module->id);
        }
        // The capture reads live values, which is why the gains are set first. Saving also makes
        // the new variant active, so the base has to be selected again at the end.
        ASSERT_TRUE (processor.saveCurrentAsVariant (name, {}, VariantCaptureMode::SelectedModules, selection));
        // Puts the earlier gains back by hand, so that their return does not depend on what the
        // base holds; one test calls this with both base scopes emptied.
        for (const auto& [module, gain] : before)
            setGain (module, gain);
        ASSERT_TRUE (processor.selectVariant ("Default"));
    }

    // The order is that of the stored list, which also gives the host's program numbers: the first
    // name is program 1, the second program 2, and 0 is the base.
    std::vector<juce::String> variantNames()
    {
        std::vector<juce::String> names;
        for (const auto& variant : variants().variants)
            names.push_back (variant.name);
        return names;
    }

    // Gives access to the live set in the patch document, not a copy. References to a variant or
    // its scope must not be used after a command that adds, removes or reorders variants, since
    // the vector may move its elements.
    ser::VariantSet& variants() { return processor.getPatchDocument().variants; }

    // A parameter-value edit in the secondary history, which every variant change clears.
    void recordGainEdit()
    {
        // Performing the action also changes the patch: GainB goes from its current gain to -1.
        // Tests that check GainB after this call have to reckon with -1 and not with the value
        // they set before.
        ASSERT_TRUE (processor.performUndoableEdit (
            std::make_unique<plugin::ParameterValuesAction> (gainB, plugin::ParameterValuesAction::KeyedValues { { "gain", gainOf (gainB) } },
                                                             plugin::ParameterValuesAction::KeyedValues { { "gain", -1.0 } }),
            plugin::AudioPluginAudioProcessor::EditKind::parameterValues, "Gain"));
        ASSERT_TRUE (processor.canUndo());
    }

    // Both revisions are taken together, so one comparison shows that a refused command touched
    // neither the variant list nor the live values.
    struct Counters
    {
        std::uint64_t variantRevision, stateRevision;
        friend bool operator== (const Counters&, const Counters&) = default;
    };

    Counters counters() { return { processor.getVariantRevision(), processor.getStateRevision() }; }

    // Declared before the module pointers, so it is destroyed after them: the fixture lets go of
    // its modules while the graph still exists.
    plugin::AudioPluginAudioProcessor processor;
    std::shared_ptr<lw::NodeProcessor> in, out, gainA, gainB, automation, innerGain, deepGain;
    std::shared_ptr<np::SubmoduleProcessor> sub, innerSub;
};

//==============================================================================
TEST_F (VariantCommands, SavingRefusesReservedNamesAndEmptyCaptures)
{
    // Gives the undo history something to lose, so that canUndo below can show that refused
    // commands leave it alone.
    recordGainEdit();
    const auto before = counters();

    // The name is trimmed before it is compared, so surrounding spaces do not get a reserved name
    // through. "Base" is reserved as well as "Default", and a name of spaces alone counts as
    // empty.
    EXPECT_FALSE (processor.saveCurrentAsVariant (" Default ", {}, VariantCaptureMode::AllModules));
    EXPECT_FALSE (processor.saveCurrentAsVariant ("Base", {}, VariantCaptureMode::AllModules));
    EXPECT_FALSE (processor.saveCurrentAsVariant ("  ", {}, VariantCaptureMode::AllModules));
    // Three ways to select nothing usable: no modules, no graph to find them in, and a module that
    // has nothing a variant would hold.
    EXPECT_FALSE (processor.saveCurrentAsVariant ("Sel", {}, VariantCaptureMode::SelectedModules, { &processor.getGraph(), {} }));
    EXPECT_FALSE (processor.saveCurrentAsVariant ("Sel", {}, VariantCaptureMode::SelectedModules, { nullptr, { gainA->id } }));
    EXPECT_FALSE (processor.saveCurrentAsVariant ("Sel", {}, VariantCaptureMode::SelectedModules, { &processor.getGraph(), { out->id } }));
    // The front panel has no items yet, so this mode finds no modules to capture.
    EXPECT_FALSE (processor.saveCurrentAsVariant ("Panel", {}, VariantCaptureMode::FrontPanelModules));

    EXPECT_TRUE (variants().variants.empty());
    EXPECT_EQ (counters(), before);
    EXPECT_EQ (processor.getActiveVariantName(), "Default");
    EXPECT_TRUE (processor.canUndo());

    // Only the audio input and output are left: a variant would hold nothing.
    removeAllModules (processor.getGraph());
    addNamed (processor.getGraph(), "AudioIn1NodeProcessor", "AIn1");
    addNamed (processor.getGraph(), "AudioOut1NodeProcessor", "AOut1");
    EXPECT_FALSE (processor.saveCurrentAsVariant ("All", {}, VariantCaptureMode::AllModules));
    EXPECT_TRUE (variants().variants.empty());
}

TEST_F (VariantCommands, SavingAppendsOrReplacesAndMakesTheVariantActive)
{
    recordGainEdit();
    const auto before = counters();

    // Name and description are both stored without the surrounding spaces.
    ASSERT_TRUE (processor.saveCurrentAsVariant (" Warm ", " first ", VariantCaptureMode::AllModules));
    EXPECT_FALSE (processor.canUndo());
    EXPECT_EQ (processor.getActiveVariantName(), "Warm");
    EXPECT_EQ (variants().variants.front().description, "first");
    // Saving changes the list but no live value, so the variant revision goes up by one and the
    // state revision stays.
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision + 1);
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision);
    EXPECT_TRUE (processor.isPatchStructureModified());
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (gainOf (gainA), -3.0f);   // saving changes no value

    // This reference is good until the next save, which appends to the vector and may move its
    // elements.
    const auto& warm = variants().variants.front().scope;
    EXPECT_TRUE (ser::findScopeValue (warm, deepGain->id, "gain").has_value());
    // The output's channel stays out of a variant even when all modules are captured. The base
    // does hold it, as UpdatingTheBaseRecapturesEveryModule checks.
    EXPECT_FALSE (ser::findScopeValue (warm, out->id, "channel").has_value());

    ASSERT_TRUE (processor.saveCurrentAsVariant ("Bright", {}, VariantCaptureMode::AllModules));
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    setGain (gainA, -8.0f);
    // Names are matched without regard to case, so this replaces "Warm" instead of adding a third
    // variant. The entry keeps its place and its first spelling and takes the new description and
    // values.
    ASSERT_TRUE (processor.saveCurrentAsVariant ("WARM", "second", VariantCaptureMode::AllModules));
    EXPECT_EQ (variantNames(), (std::vector<juce::String> { "Warm", "Bright" }));
    EXPECT_EQ (processor.getActiveVariantName(), "Warm");
    EXPECT_EQ (variants().variants.front().description, "second");
    // The scope is looked up afresh because saving has changed the list since it was last read. -8
    // is exact as a float, so the comparison as double can be exact too.
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (variants().variants.front().scope, gainA->id, "gain")), -8.0);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

TEST_F (VariantCommands, SavingSelectedOrFrontPanelModulesCapturesOnlyThose)
{
    // The selection names the graph that owns the module, here the innermost one, rather than the
    // root.
    ASSERT_TRUE (processor.saveCurrentAsVariant ("Deep", {}, VariantCaptureMode::SelectedModules,
                                                 { &innerSub->innerGraph(), { deepGain->id } }));
    const auto& deep = variants().variants.back().scope;
    EXPECT_EQ (ser::collectScopeModuleIds (deep), (std::unordered_set<lw::Uuid> { deepGain->id }));
    // The scope is nested like the patch: its one top-level entry is Sub, the way down to
    // DeepGain, yet Sub itself does not count among the held module ids.
    ASSERT_EQ (deep.modules.size(), 1u);
    EXPECT_EQ (deep.modules.front().nodeName, "Sub");

    auto& items = processor.getPatchDocument().frontPanel.items;
    // Of these four items one module remains: GainB is named twice but captured once, a text item
    // does not bring in its target, and "Nobody" matches no module.
    for (const auto& [kind, target] : { std::pair { ser::FrontPanelItemKind::control, "GainB" },
                                        std::pair { ser::FrontPanelItemKind::control, "GainB" },
                                        std::pair { ser::FrontPanelItemKind::text, "GainA" },
                                        std::pair { ser::FrontPanelItemKind::control, "Nobody" } })
    {
        ser::FrontPanelItem item;
        item.kind = kind;
        item.targetNodeName = target;
        item.parameterKey = "gain";
        items.push_back (item);
    }

    ASSERT_TRUE (processor.saveCurrentAsVariant ("Panel", {}, VariantCaptureMode::FrontPanelModules));
    const auto& panel = variants().variants.back().scope;
    ASSERT_EQ (panel.modules.size(), 1u);
    EXPECT_EQ (panel.modules.front().nodeId, gainB->id);
}

//==============================================================================
TEST_F (VariantCommands, SelectingFoldsEditsOutsideTheVariantIntoTheBase)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    saveGainVariant ("Bright", { { gainB, -2.0f } });

    // An unknown name is refused before any value is touched.
    EXPECT_FALSE (processor.selectVariant ("Nothing"));
    EXPECT_EQ (gainOf (gainA), -3.0f);

    ASSERT_TRUE (processor.selectVariant (" warm "));
    EXPECT_EQ (processor.getActiveVariantName(), "Warm");
    EXPECT_EQ (gainOf (gainA), -1.0f);
    EXPECT_EQ (gainOf (gainB), -6.0f);

    setGain (gainB, -9.0f);    // outside Warm: belongs to the base
    setGain (gainA, -20.0f);   // held by Warm: lost on leaving it
    // Leaving Warm first moves GainB's -9 into the base and drops GainA's -20. Then the base gives
    // GainA -3, and Bright lays its own -2 over GainB.
    ASSERT_TRUE (processor.selectVariant ("Bright"));
    EXPECT_EQ (gainOf (gainA), -3.0f);
    EXPECT_EQ (gainOf (gainB), -2.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    // An empty name selects the base. GainB comes back as -9, not the original -6, which shows
    // that the edit was kept in the base while Bright covered it.
    ASSERT_TRUE (processor.selectVariant (""));
    EXPECT_EQ (processor.getActiveVariantName(), "Default");
    EXPECT_EQ (gainOf (gainB), -9.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

}

// Edits made in the base and edits made outside a variant are treated differently on a switch: the
// first are dropped unless the base is updated, the second are folded into the base.
TEST_F (VariantCommands, LeavingTheBaseDropsItsUnsavedEditsAndTheirModifiedFlag)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    // Starts from the committed base with the flag lowered, so that the edit below is the one that
    // raises it.
    ASSERT_TRUE (processor.revertToStoredVariant());
    ASSERT_FALSE (processor.isPatchValuesModified());

    setGain (gainB, -15.0f);
    ASSERT_TRUE (processor.isPatchValuesModified());
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    EXPECT_FALSE (processor.isPatchValuesModified());
    // The -15 was never taken into the base, so selecting Warm brings back the captured -6 and
    // leaves nothing modified.
    EXPECT_EQ (gainOf (gainB), -6.0f);

    // Kept by "Update Base": then the flag stays raised through the variant and back.
    setGain (gainB, -16.0f);   // outside Warm
    ASSERT_TRUE (processor.selectVariant ("Default"));
    EXPECT_EQ (gainOf (gainB), -16.0f);
    ASSERT_TRUE (processor.updateActiveVariant());
    // The same switch as before, but updating has made -16 part of the committed base. The change
    // to the patch is therefore not lost on leaving, and the flag must not be lowered.
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    EXPECT_TRUE (processor.isPatchValuesModified());
    ASSERT_TRUE (processor.selectVariant ("Default"));
    EXPECT_EQ (gainOf (gainB), -16.0f);
    EXPECT_TRUE (processor.isPatchValuesModified());
}

TEST_F (VariantCommands, SelectingTheActiveVariantAgainReappliesIt)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    setGain (deepGain, 8.0f);
    // Adds a module two levels down to Warm with its live gain of 8, so that applying the variant
    // again has to reach into nested graphs too.
    ASSERT_TRUE (processor.updateActiveVariantModules ({ &innerSub->innerGraph(), { deepGain->id } }));

    setGain (gainA, -30.0f);
    setGain (deepGain, 0.0f);
    recordGainEdit();
    const auto before = counters();

    // Selecting the active variant is not skipped: the edits to what it holds, -30 and 0, give way
    // to the stored -1 and 8. Live values change but the list does not, so only the state revision
    // moves.
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    EXPECT_EQ (gainOf (gainA), -1.0f);
    EXPECT_EQ (gainOf (deepGain), 8.0f);
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision + 1);
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision);
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (VariantCommands, HostProgramChangesSelectThroughTheSameCommand)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    saveGainVariant ("Bright", { { gainA, -2.0f } });

    // A program change is just a request until it is applied. The second request replaces the
    // first, so Bright is never selected here.
    processor.setCurrentProgram (2);
    processor.setCurrentProgram (1);   // only the last request counts
    processor.applyPendingProgramChange();
    EXPECT_EQ (processor.getActiveVariantName(), "Warm");
    EXPECT_EQ (gainOf (gainA), -1.0f);

    // There are two variants, so 2 is the highest program. A higher request is ignored and does
    // not fall back to the base.
    processor.setCurrentProgram (3);   // beyond the list
    processor.applyPendingProgramChange();
    EXPECT_EQ (processor.getActiveVariantName(), "Warm");

    processor.setCurrentProgram (2);
    // Here the request is left to the timer, which needs the message loop to run. The wait ends as
    // soon as the name changes and is limited to 400 rounds, so a request that is never applied
    // fails the test instead of hanging it.
    for (int wait = 0; wait < 400 && processor.getActiveVariantName() != "Bright"; ++wait)
        pumpMessages (50);             // the timer applies it
    EXPECT_EQ (processor.getActiveVariantName(), "Bright");
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    processor.setCurrentProgram (0);
    processor.applyPendingProgramChange();
    EXPECT_EQ (processor.getActiveVariantName(), "Default");
    EXPECT_EQ (gainOf (gainA), -3.0f);
}

//==============================================================================
TEST_F (VariantCommands, UpdatingTheBaseRecapturesEveryModule)
{
    setGain (gainA, -12.0f);
    recordGainEdit();

    ASSERT_TRUE (processor.updateActiveVariant());
    // Updating with the base active writes both scopes: defaultScope, the working base, and
    // committedBase, to which a revert returns.
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (variants().defaultScope, gainA->id, "gain")), -12.0);
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (variants().committedBase, gainA->id, "gain")), -12.0);
    EXPECT_TRUE (ser::findScopeValue (variants().committedBase, out->id, "channel").has_value());
    // The two modified states answer different questions. The live values now equal the base, so
    // the active entry is unmodified, but the patch itself still has changed values, which
    // parkedValuesModified remembers across variant switches.
    EXPECT_TRUE (processor.isPatchValuesModified());
    EXPECT_TRUE (processor.getSessionState().parkedValuesModified);
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.isActiveVariantModified());
}

TEST_F (VariantCommands, UpdatingAVariantRefreshesOnlyWhatItHolds)
{
    saveGainVariant ("Warm", { { gainA, -1.0f }, { gainB, -2.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));

    // One case for each rule: GainA is held and takes its new value, InnerGain was edited but is
    // not held and does not join, and GainB is held but becomes cable-driven and drops out.
    setGain (gainA, -5.0f);
    setGain (innerGain, 9.0f);
    cableAutomationInto (gainB);
    ASSERT_TRUE (processor.updateActiveVariant());

    const auto& scope = variants().variants.front().scope;
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (scope, gainA->id, "gain")), -5.0);
    EXPECT_FALSE (ser::findScopeValue (scope, gainB->id, "gain").has_value());       // now cable-driven
    EXPECT_FALSE (ser::findScopeValue (scope, innerGain->id, "gain").has_value());   // never a member

    auto& session = processor.getSessionState();
    // Set directly in the session to get a name that matches no variant. Updating refuses it,
    // while reverting falls back to the base, as RevertRestoresTheCommittedBaseAndTheVariant
    // shows.
    session.activeVariantName = "Vanished";
    EXPECT_FALSE (processor.updateActiveVariant());
}

TEST_F (VariantCommands, ModulesJoinAndLeaveTheActiveVariant)
{
    const plugin::ModuleSelection deepSelection { &innerSub->innerGraph(), { deepGain->id } };
    EXPECT_FALSE (processor.updateActiveVariantModules (deepSelection));   // the base is active

    saveGainVariant ("Warm", { { gainA, -1.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    recordGainEdit();
    const auto before = counters();

    // Neither an empty selection, nor one without a graph, nor the removal of a module that is not
    // held changes anything, so the revisions and the undo history must stay as they were.
    EXPECT_FALSE (processor.updateActiveVariantModules ({ &innerSub->innerGraph(), {} }));
    EXPECT_FALSE (processor.updateActiveVariantModules ({ nullptr, { deepGain->id } }));
    EXPECT_FALSE (processor.removeModulesFromActiveVariant (deepSelection));   // not held yet
    EXPECT_EQ (counters(), before);
    EXPECT_TRUE (processor.canUndo());

    setGain (deepGain, 11.0f);
    // The same command adds a module that is not held yet, with its live value of 11. One that is
    // already held would have its values refreshed.
    ASSERT_TRUE (processor.updateActiveVariantModules (deepSelection));
    const auto& scope = variants().variants.front().scope;
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (scope, deepGain->id, "gain")), 11.0);
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision + 1);
    EXPECT_FALSE (processor.canUndo());
    // Whether a parameter counts as held follows the membership at once, with no need to select
    // the variant again; the check after the removal expects the same.
    EXPECT_TRUE (processor.isVariantHeldParameter (*deepGain->findParameter ("gain")));

    ASSERT_TRUE (processor.removeModulesFromActiveVariant (deepSelection));
    EXPECT_EQ (ser::collectScopeModuleIds (variants().variants.front().scope), (std::unordered_set<lw::Uuid> { gainA->id }));
    EXPECT_FALSE (processor.isVariantHeldParameter (*deepGain->findParameter ("gain")));
}

//==============================================================================
TEST_F (VariantCommands, EditingRenamesAndChangesMembership)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    saveGainVariant ("Bright", { { gainB, -2.0f } });
    EXPECT_FALSE (processor.editVariant ("Any", {}, {}));   // the base is active

    ASSERT_TRUE (processor.selectVariant ("Warm"));
    recordGainEdit();
    auto before = counters();

    // Name, description and members are as stored, so the command succeeds without doing anything:
    // no revision moves and the undo history survives.
    EXPECT_TRUE (processor.editVariant ("Warm", "", { gainA->id }));
    EXPECT_EQ (counters(), before);
    EXPECT_TRUE (processor.canUndo());
    // Refused because another variant has this name apart from case. The next call fails on a
    // reserved name, again after trimming.
    EXPECT_FALSE (processor.editVariant ("bright", {}, { gainA->id }));
    EXPECT_FALSE (processor.editVariant (" base ", {}, { gainA->id }));
    EXPECT_EQ (counters(), before);

    // Differs from the present name in case alone. That is no clash, since the variant is not
    // compared with itself, and unlike saving over a variant it does change the stored spelling.
    ASSERT_TRUE (processor.editVariant ("WARM", " cosy ", { gainA->id }));
    EXPECT_EQ (variantNames(), (std::vector<juce::String> { "WARM", "Bright" }));
    EXPECT_EQ (processor.getActiveVariantName(), "WARM");
    EXPECT_EQ (variants().variants.front().description, "cosy");
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision + 1);
    // The members are the same, so no live value had to be applied.
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision);
    EXPECT_FALSE (processor.canUndo());

    // GainB joins with its live value; GainA keeps its stored one, which is applied again.
    setGain (gainB, -7.0f);
    setGain (gainA, -40.0f);
    // Taken again because the rename above has already moved the variant revision.
    before = counters();
    // Name and description stay, so this tests membership alone. A module that was a member keeps
    // its stored value: GainA's live -40 is overwritten with -1 and does not enter the variant.
    ASSERT_TRUE (processor.editVariant ("WARM", "cosy", { gainA->id, gainB->id }));
    const auto& scope = variants().variants.front().scope;
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (scope, gainA->id, "gain")), -1.0);
    EXPECT_EQ (static_cast<double> (*ser::findScopeValue (scope, gainB->id, "gain")), -7.0);
    EXPECT_EQ (gainOf (gainA), -1.0f);
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision + 1);

    // Dropping GainA leaves it to the base, which never saw -40.
    ASSERT_TRUE (processor.editVariant ("WARM", "cosy", { gainB->id }));
    EXPECT_EQ (gainOf (gainA), -3.0f);
}

TEST_F (VariantCommands, DeletingTheActiveVariantReturnsToTheBase)
{
    EXPECT_FALSE (processor.deleteActiveVariant());

    saveGainVariant ("Warm", { { gainA, -1.0f } });
    saveGainVariant ("Bright", { { gainA, -2.0f } });
    ASSERT_TRUE (processor.selectVariant ("Bright"));
    setGain (gainB, -10.0f);   // outside Bright: kept by the base
    recordGainEdit();
    const auto before = counters();

    // The order inside the command shows in the results: edits outside Bright are folded into the
    // base while Bright still tells what it holds, then the variant goes, then the base is
    // applied. GainA, held by Bright, returns to -3.
    ASSERT_TRUE (processor.deleteActiveVariant());
    EXPECT_EQ (variantNames(), (std::vector<juce::String> { "Warm" }));
    EXPECT_EQ (processor.getActiveVariantName(), "Default");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (gainOf (gainA), -3.0f);
    EXPECT_EQ (gainOf (gainB), -1.0f);   // the recorded edit's value, folded before deleting
    // Only a rise is required here, not a fixed step, whereas the list must count as changed
    // exactly once.
    EXPECT_GT (processor.getStateRevision(), before.stateRevision);
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision + 1);
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (VariantCommands, TheVariantManagerReordersAndDeletes)
{
    // With no variants stored, an order that names one is accepted and has no effect.
    EXPECT_TRUE (processor.applyVariantManagerChanges ({ "Red" }, {}));

    saveGainVariant ("Red", { { gainA, -1.0f } });
    saveGainVariant ("Green", { { gainA, -2.0f } });
    saveGainVariant ("Blue", { { gainA, -4.0f } });
    ASSERT_TRUE (processor.selectVariant ("Green"));
    recordGainEdit();
    auto before = counters();

    // The order already in place is a success without a change, so it must not cost the user the
    // undo history.
    EXPECT_TRUE (processor.applyVariantManagerChanges ({ "Red", "Green", "Blue" }, {}));
    EXPECT_EQ (counters(), before);
    EXPECT_TRUE (processor.canUndo());

    // Names are matched regardless of case, unknown ones are skipped, and a variant that is not
    // mentioned is kept and moved behind the others. That gives Blue, Red, then Green.
    ASSERT_TRUE (processor.applyVariantManagerChanges ({ "blue", "Nobody", "RED" }, {}));
    EXPECT_EQ (variantNames(), (std::vector<juce::String> { "Blue", "Red", "Green" }));
    EXPECT_EQ (processor.getActiveVariantName(), "Green");
    // The active variant is followed by name: Green stays active, but its program number goes from
    // 2 to 3. No values change, so the state revision stays.
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.getVariantRevision(), before.variantRevision + 1);
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision);
    EXPECT_FALSE (processor.canUndo());

    before = counters();
    // An empty order leaves the order as it is. Green is the active variant, so deleting it also
    // returns to the base and applies its values.
    ASSERT_TRUE (processor.applyVariantManagerChanges ({}, { "green" }));
    EXPECT_EQ (variantNames(), (std::vector<juce::String> { "Blue", "Red" }));
    EXPECT_EQ (processor.getActiveVariantName(), "Default");
    EXPECT_EQ (gainOf (gainA), -3.0f);
    EXPECT_EQ (processor.getStateRevision(), before.stateRevision + 1);
}

TEST_F (VariantCommands, RevertRestoresTheCommittedBaseAndTheVariant)
{
    saveGainVariant ("Warm", { { gainA, -1.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));

    // GainA is held by Warm, while GainB and DeepGain belong to the base, so both modified states
    // must report a change.
    setGain (gainA, -20.0f);
    setGain (gainB, -21.0f);
    setGain (deepGain, -22.0f);
    ASSERT_TRUE (processor.isPatchValuesModified());
    EXPECT_TRUE (processor.isActiveVariantModified());
    recordGainEdit();

    // Reverting discards edits outside the variant, where selecting another entry would fold them
    // into the base. GainB returns to -6 and DeepGain to 4 from the committed base, then Warm
    // gives GainA -1.
    ASSERT_TRUE (processor.revertToStoredVariant());
    EXPECT_EQ (gainOf (gainA), -1.0f);
    EXPECT_EQ (gainOf (gainB), -6.0f);
    EXPECT_EQ (gainOf (deepGain), 4.0f);
    EXPECT_FALSE (processor.isPatchValuesModified());
    EXPECT_FALSE (processor.isActiveVariantModified());
    EXPECT_FALSE (processor.canUndo());

    // A name that names no variant reverts to the base and keeps the name.
    setGain (gainA, -25.0f);
    // Bypasses the commands to leave the session with a name that has no variant behind it.
    processor.getSessionState().activeVariantName = "Vanished";
    ASSERT_TRUE (processor.revertToStoredVariant());
    EXPECT_EQ (gainOf (gainA), -3.0f);
    EXPECT_EQ (processor.getActiveVariantName(), "Vanished");
}

//==============================================================================
TEST_F (VariantCommands, RestoringStoredValuesIsOneUndoableEdit)
{
    // Nothing is restored when no key is given or when none of the keys exists. An unknown key
    // beside a valid one, as further down, is skipped.
    EXPECT_FALSE (processor.restoreStoredParameterValues (*gainA, {}));
    EXPECT_FALSE (processor.restoreStoredParameterValues (*gainA, { "noSuchKey" }));

    saveGainVariant ("Warm", { { gainA, -1.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    setGain (gainA, -30.0f);
    setGain (gainB, -31.0f);

    // GainA from the variant, GainB from the base; in one step.
    ASSERT_TRUE (processor.restoreStoredParameterValues (*gainA, { "gain", "noSuchKey" }));
    // Each call is an undo step of its own, so the first undo below brings back GainB alone and
    // the second GainA.
    ASSERT_TRUE (processor.restoreStoredParameterValues (*gainB, { "gain" }));
    EXPECT_EQ (gainOf (gainA), -1.0f);
    EXPECT_EQ (gainOf (gainB), -6.0f);

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (gainOf (gainB), -31.0f);
    EXPECT_EQ (gainOf (gainA), -1.0f);
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (gainOf (gainA), -30.0f);
    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (gainOf (gainA), -1.0f);

    // Neither the variant nor the base holds it: nothing is posted.
    auto newcomer = addNamed (processor.getGraph(), "GainProcessor", "Newcomer");
    // Added after the base was captured, so no stored value exists for it and its live gain has to
    // stay.
    setGain (newcomer, -9.0f);
    EXPECT_FALSE (processor.restoreStoredParameterValues (*newcomer, { "gain" }));
    EXPECT_EQ (gainOf (newcomer), -9.0f);

    // With the base active and no base captured there is nothing to restore from.
    ASSERT_TRUE (processor.selectVariant ("Default"));
    // Both scopes have to be emptied, since either could hold a gain for GainA. Warm still holds
    // one, but it is not active and so is not consulted.
    variants().defaultScope = {};
    variants().committedBase = {};
    EXPECT_FALSE (processor.restoreStoredParameterValues (*gainA, { "gain" }));
}

//==============================================================================
TEST_F (VariantCommands, CableDrivenParametersNeitherJoinVariantsNorMarkThemModified)
{
    cableAutomationInto (deepGain);   // inside InnerSub: the tracking learns of it with the next root edit
    // This is the root edit that makes the tracking notice the cable inside InnerSub, so it has to
    // come second.
    cableAutomationInto (gainA);
    EXPECT_TRUE (processor.isCableDrivenParameter (*gainA->findParameter ("gain")));
    EXPECT_TRUE (processor.isCableDrivenParameter (*deepGain->findParameter ("gain")));
    EXPECT_FALSE (processor.isCableDrivenParameter (*gainB->findParameter ("gain")));   // audio cables only

    ASSERT_TRUE (processor.saveCurrentAsVariant ("Warm", {}, VariantCaptureMode::AllModules));
    const auto& scope = variants().variants.front().scope;
    EXPECT_FALSE (ser::findScopeValue (scope, gainA->id, "gain").has_value());
    EXPECT_FALSE (ser::findScopeValue (scope, deepGain->id, "gain").has_value());
    EXPECT_TRUE (ser::findScopeValue (scope, gainB->id, "gain").has_value());

    // Brings the live values back to the stored ones, so that the checks below see just the edits
    // that follow.
    ASSERT_TRUE (processor.revertToStoredVariant());
    // The cable decides this value, so a difference from the stored one is not counted as an edit.
    setGain (gainA, -44.0f);
    EXPECT_FALSE (processor.isPatchValuesModified());
    EXPECT_FALSE (processor.isActiveVariantModified());

    setGain (gainB, -45.0f);   // held by the variant: modifies the variant, not the patch's base values
    EXPECT_FALSE (processor.isPatchValuesModified());
    EXPECT_TRUE (processor.isActiveVariantModified());

    // Applying the base leaves cable-driven values to their cables.
    ASSERT_TRUE (processor.selectVariant ("Default"));
    // The base was captured in SetUp, before the cable existed, with -3 for GainA. Applying it
    // must skip the parameter all the same.
    EXPECT_EQ (gainOf (gainA), -44.0f);
}

TEST_F (VariantCommands, ModifiedFollowsTheReferenceOfTheActiveEntry)
{
    EXPECT_FALSE (processor.isActiveVariantModified());
    // With the base active the live values are compared with the base, in nested graphs too: 12
    // against the captured 2.
    setGain (innerGain, 12.0f);
    EXPECT_TRUE (processor.isActiveVariantModified());

    // With no base captured there is nothing to compare with, which counts as unmodified even
    // though InnerGain is still edited.
    variants().committedBase = {};
    variants().defaultScope = {};
    EXPECT_FALSE (processor.isActiveVariantModified());

    saveGainVariant ("Warm", { { gainB, -1.0f } });
    ASSERT_TRUE (processor.selectVariant ("Warm"));
    EXPECT_FALSE (processor.isActiveVariantModified());
    // A module the variant holds is gone from the graph. Its stored value has no live counterpart,
    // and that counts as a modification.
    processor.getGraph().removeNode (gainB->id);
    EXPECT_TRUE (processor.isActiveVariantModified());
}

TEST_F (VariantCommands, TheProgramIndexCountsOnlyTheFirst127Variants)
{
    for (const auto* name : { "", "Default", "BASE" })
    {
        // The name is written straight into the session, so the tracking must be refreshed before
        // the program index follows it. An empty name and both reserved names stand for the base,
        // in any case.
        processor.getSessionState().activeVariantName = name;
        processor.refreshVariantTracking();
        EXPECT_EQ (processor.getCurrentProgram(), 0) << name;
    }

    // The entries have empty scopes because only their names and positions matter to the index. V1
    // stands first, so a variant's number equals its program.
    for (int index = 1; index <= 130; ++index)
        variants().variants.push_back ({ "V" + juce::String (index), {}, {} });

    // The lookup ignores case here too, so "v2" finds V2.
    processor.getSessionState().activeVariantName = "v2";
    processor.refreshVariantTracking();
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    processor.getSessionState().activeVariantName = "V130";
    processor.refreshVariantTracking();
    // V130 is in the list but too far down to have a program of its own, so the host sees 0, the
    // same as for the base.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

} // namespace
} // namespace nimbrel::test
