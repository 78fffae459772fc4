// Undo and redo through the editor window: steps taken in the order the edits were made across
// parameter and structural edits, undo in a scope that is not shown leaving the shown modules
// listening, a skipped step shown in the window, the Pd patch's Compile and Reset as steps that
// bring back pins and cables, and a gesture cut short by the window closing.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "NestedPatchFixtures.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include "documents/VariantSet.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/MacroSliderPanel.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/PdPatchPanel.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace processors = Quorvane::Nimbrel::Processors;

std::shared_ptr<lw::NodeProcessor> undoModuleNamed (lw::Graph& graph, const std::string& name)
{
    for (const auto& module : lw::snapshotProcessors (graph))
        if (module->name == name)
            return module;
    return nullptr;
}

std::size_t undoCableCount (lw::Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);
    return graph.edges.size();
}

// The pins of the Pd module's audio inputs, in order.
std::vector<lw::Uuid> pdAudioInputPins (const processors::PdPatchProcessor& pd)
{
    for (const auto& [id, group] : pd.inputGroups)
        if (group.name == "pd.audioInputs")
            return group.pinIds;
    return {};
}

float undoGainOf (lw::NodeProcessor& module)
{
    return module.findParameter ("gain")->value.load();
}

// The nested patch of NestedPatchFixtures.h in an open window.
class EditorUndo : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        buildNestedPatch (processor->getGraph());
        sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (undoModuleNamed (processor->getGraph(), "Sub"));
        ASSERT_NE (sub, nullptr);
        sub->submoduleName = "Sub";
        gainA = undoModuleNamed (processor->getGraph(), "GainA");
        openEditor().setSize (1000, 600);
    }

    // Adds a module to the shown graph as the view's add-module menu does.
    std::shared_ptr<lw::NodeProcessor> addInView (const char* type, juce::Point<float> where = { 40.0f, 40.0f })
    {
        auto made = processors::createProcessor (type, view().getGraph());
        lw::initialiseNewNode (*made);
        view().addNodeUndoable (made, where);
        return made;
    }

    // A parameter change as a widget makes it: the value is set, then reported.
    void changeGain (const std::shared_ptr<lw::NodeProcessor>& module, float to)
    {
        const auto before = static_cast<double> (undoGainOf (*module));
        setModuleFloat (*module, "gain", to);
        view().submitParameterChange (module.get(), "gain", before, static_cast<double> (to), false);
    }

    // Undo and redo as the window's own commands give them.
    void undoInWindow() { view().hooks.undoHook(); }
    void redoInWindow() { view().hooks.redoHook(); }

    std::shared_ptr<np::SubmoduleProcessor> sub;
    std::shared_ptr<lw::NodeProcessor> gainA;
};

//==============================================================================
TEST_F (EditorUndo, UndoAndRedoFollowTheOrderTheEditsWereMadeIn)
{
    // Add Module, set its gain, undo twice, redo twice: the module is back with its gain.
    auto added = addInView ("GainProcessor");
    changeGain (added, -6.0f);
    undoInWindow();
    EXPECT_FLOAT_EQ (undoGainOf (*added), 0.0f);
    undoInWindow();
    EXPECT_EQ (lw::findModuleInGraph (processor->getGraph(), added->id), nullptr);
    EXPECT_EQ (processor->redoDescription(), "Add Module - Patch");
    redoInWindow();
    ASSERT_NE (lw::findModuleInGraph (processor->getGraph(), added->id), nullptr);
    EXPECT_EQ (processor->redoDescription(), "Change Parameter - Patch");
    redoInWindow();
    EXPECT_FLOAT_EQ (undoGainOf (*added), -6.0f) << "the parameter step is redone after the module it belongs to";
    EXPECT_FALSE (processor->canRedo());

    // Structural edits after a parameter step keep it: a 10-unit move, then a cable deletion.
    changeGain (gainA, -9.0f);
    auto* node = view().findNodeComponent (gainA->id);
    ASSERT_NE (node, nullptr);
    const auto at = node->getGraphPosition();
    view().moveNodesUndoable ({ { gainA->id, at, at + juce::Point<float> (10.0f, 0.0f) } });
    const auto cables = undoCableCount (processor->getGraph());
    view().deleteEdgeUndoable (view().getEdgeComponents().begin()->second.get());
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables - 1);

    undoInWindow();
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables);
    undoInWindow();
    EXPECT_EQ (view().findNodeComponent (gainA->id)->getGraphPosition(), at);
    EXPECT_FLOAT_EQ (undoGainOf (*gainA), -9.0f);
    ASSERT_TRUE (processor->canUndo()) << "the parameter step before the move is still there";
    undoInWindow();
    EXPECT_FLOAT_EQ (undoGainOf (*gainA), -2.0f);

    // A new edit after undo ends what could be redone, in both histories.
    changeGain (gainA, -5.0f);
    EXPECT_FALSE (processor->canRedo());
    undoInWindow();
    EXPECT_FLOAT_EQ (undoGainOf (*gainA), -2.0f);
    EXPECT_EQ (processor->undoDescription(), "Change Parameter - Patch") << "the steps before are kept";
    undoInWindow();
    EXPECT_FLOAT_EQ (undoGainOf (*added), 0.0f);
    EXPECT_EQ (processor->undoDescription(), "Add Module - Patch");
}

// The title's modified mark after every change since the save is undone: the patch knows it is
// back at its saved state, and anything that changes it again (a redo, a change no step records)
// marks it modified once more.
TEST_F (EditorUndo, UndoingEveryChangeSinceTheSaveLeavesThePatchUnmodified)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("undo-saved.d00iri");
    ASSERT_TRUE (processor->savePreset (file)) << processor->getLastSaveError();
    const auto modified = [&] { return view().hooks.isPatchModified(); };
    EXPECT_FALSE (modified());

    auto added = addInView ("GainProcessor");
    changeGain (gainA, -9.0f);
    auto* node = view().findNodeComponent (gainA->id);
    ASSERT_NE (node, nullptr);
    const auto at = node->getGraphPosition();
    view().moveNodesUndoable ({ { gainA->id, at, at + juce::Point<float> (40.0f, 0.0f) } });
    EXPECT_TRUE (modified());

    undoInWindow();
    undoInWindow();
    EXPECT_TRUE (modified()) << "a step since the save is still there";
    undoInWindow();
    EXPECT_FALSE (modified()) << "every change since the save was undone";
    EXPECT_FALSE (view().hooks.isPatchStructurallyModified());

    redoInWindow();
    EXPECT_TRUE (modified()) << "redone: modified again";
    undoInWindow();
    EXPECT_FALSE (modified());

    // A change no step records (the patch information) keeps the patch modified.
    processor->markPatchStructureModified();
    EXPECT_TRUE (modified());
}

// Measured before: a node moved by a drag and the move undone left the "*" in the title, and the
// next load asked about discarding changes. The press selects the node and the node follows the
// pointer while the processor's timer records where it stands (neither is a change of the patch
// of its own); the move is recorded at the release. Back at the saved state, by undo or by redo,
// the patch is unmodified however it got there.
TEST_F (EditorUndo, UndoingADraggedMoveLeavesThePatchUnmodified)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("undo-drag.d00iri");
    const auto modified = [&] { return view().hooks.isPatchModified(); };
    const auto structurallyModified = [&] { return view().hooks.isPatchStructurallyModified(); };
    const auto timerRecordsTheView = [&]
    {
        const auto before = processor->getStateRevision();
        return pumpUntil ([&] { return processor->getStateRevision() != before; });
    };

    ASSERT_TRUE (processor->savePreset (file)) << processor->getLastSaveError();
    auto* node = view().findNodeComponent (gainA->id);
    ASSERT_NE (node, nullptr);
    const auto at = node->getGraphPosition();
    const auto to = at + juce::Point<float> (60.0f, 20.0f);

    ASSERT_TRUE (view().setNodeComponentSelected (node, true));
    ASSERT_TRUE (timerRecordsTheView());
    view().setNodeComponentPosition (*node, to);
    ASSERT_TRUE (timerRecordsTheView());
    view().moveNodesUndoable ({ { gainA->id, at, to } });
    ASSERT_TRUE (modified());

    undoInWindow();
    ASSERT_EQ (view().findNodeComponent (gainA->id)->getGraphPosition(), at);
    EXPECT_FALSE (modified()) << "the move was undone";
    EXPECT_FALSE (structurallyModified()) << "a load would ask nothing";
    pumpFor (100);
    EXPECT_FALSE (modified()) << "the timer's records of the view change nothing";

    redoInWindow();
    EXPECT_TRUE (modified());
    undoInWindow();
    EXPECT_FALSE (modified());

    // Saved with the node moved: undo leaves the saved state, redo comes back to it.
    redoInWindow();
    ASSERT_TRUE (processor->savePreset (file)) << processor->getLastSaveError();
    EXPECT_FALSE (modified());
    undoInWindow();
    EXPECT_TRUE (modified());
    redoInWindow();
    EXPECT_FALSE (modified()) << "redone to the state the save wrote";
}

TEST_F (EditorUndo, AVariantChangeDropsOnlyTheParameterStepsAndALoadDropsEverything)
{
    auto added = addInView ("GainProcessor");
    changeGain (gainA, -9.0f);
    view().deleteEdgeUndoable (view().getEdgeComponents().begin()->second.get());
    changeGain (gainA, -7.0f);

    // A variant change sets values outside the history: its parameter steps go, the rest stays in order.
    ASSERT_TRUE (processor->saveCurrentAsVariant ("Quiet", "", Quorvane::Nimbrel::Serialization::VariantCaptureMode::AllModules));
    EXPECT_EQ (processor->undoDescription(), "Delete Edge - Patch");
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (processor->undoDescription(), "Add Module - Patch");
    ASSERT_TRUE (processor->undo());
    EXPECT_FALSE (processor->canUndo());
    ASSERT_TRUE (processor->redo());
    ASSERT_TRUE (processor->redo());
    EXPECT_FALSE (processor->canRedo());

    ASSERT_TRUE (processor->loadFactoryInitPreset());
    EXPECT_FALSE (processor->canUndo());
    EXPECT_FALSE (processor->canRedo());
}

//==============================================================================
TEST_F (EditorUndo, UndoInAScopeNotShownLeavesTheShownModulesListeningAndAGroupShrinkComesBackWithItsCables)
{
    // A mixer at the root fed by four cables.
    auto mixer = addNamed (processor->getGraph(), "MixerProcessor", "Mix");
    mixer->resizePinGroup ("inputs", 4);
    auto in = undoModuleNamed (processor->getGraph(), "AIn1");
    const auto& entries = mixer->variableGroups.at ("inputs").entries;
    ASSERT_EQ (entries.size(), 4u);
    for (const auto& entry : entries)
        ASSERT_TRUE (processor->getGraph().connect (firstPin (in->outputs), entry.inputPins.begin()->second).has_value());
    openEditor().setSize (1000, 600);
    const auto cables = undoCableCount (processor->getGraph());

    // An edit in Sub, one at the root; each undone while the other scope is shown, so that the
    // off-screen view shows the root's modules first and Sub's after.
    window->enterSubmodule (*sub);
    addInView ("GainProcessor");
    window->navigateToScopeLevel (0);
    addInView ("GainProcessor", { 300.0f, 300.0f });
    window->enterSubmodule (*sub);
    ASSERT_TRUE (processor->undo());
    window->navigateToScopeLevel (0);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (view().getUndoNoticeText(), "Undid \"Add Module\" in Patch > Sub");
    EXPECT_TRUE (mixer->pinsChangedCallback) << "the shown mixer's node still listens";

    // Shrinking the mixer takes a cable; its undo brings it back.
    const auto pinsShown = view().findNodeComponent (mixer->id)->getInputPins().size();
    view().submitGraphEditAction (std::make_unique<ui::GraphEdits::VariableGroupGraphAction> (
        mixer->id, ui::VariableGroupEdit { ui::VariableGroupEdit::Kind::resizeTo, "inputs", 3 }));
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables - 1);
    EXPECT_LT (view().findNodeComponent (mixer->id)->getInputPins().size(), pinsShown);
    undoInWindow();
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables);
    EXPECT_EQ (view().getEdgeComponents().size(), cables) << "every cable is shown again";
    EXPECT_EQ (view().findNodeComponent (mixer->id)->getInputPins().size(), pinsShown);

    // The window's own undo lets the off-screen view go once it is done.
    window->enterSubmodule (*sub);
    redoInWindow();
    EXPECT_EQ (window->getSecondaryView(), nullptr);
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables - 1) << "the shrink was redone at the root";
}

//==============================================================================
TEST_F (EditorUndo, ASkippedStepIsShownInTheWindowAndTheHistoryGoesOn)
{
    // A parameter step whose module is gone by the time it is undone.
    auto added = addInView ("GainProcessor");
    changeGain (added, -6.0f);
    {
        const juce::ScopedLock lock (view().modelLock);
        ASSERT_TRUE (view().removeNodeAndComponent (added->id));   // gone without an edit
    }

    if (hasTestDisplay())
    {
        // The user's own key press in the real window.
        TestWindow shown (*window, { 40, 40, 1000, 600 });
        ASSERT_TRUE (pumpUntil ([&] { return view().isShowing(); }));
        view().grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return view().hasKeyboardFocus (false); }));
        ASSERT_TRUE (xdo::key ("ctrl+z"));
        ASSERT_TRUE (pumpUntil ([&] { return view().getUndoNoticeText().isNotEmpty(); }, 3000));
    }
    else
    {
        undoInWindow();
    }

    EXPECT_TRUE (view().getUndoNoticeText().startsWith ("Could not undo \"Change Parameter\"")) << view().getUndoNoticeText();
    EXPECT_TRUE (view().isUndoNoticeShown());
    EXPECT_TRUE (processor->takeSkippedEditNotice().isEmpty()) << "the window took it";
    EXPECT_EQ (processor->undoDescription(), "Add Module - Patch") << "the history moved on past the skipped step";
    EXPECT_TRUE (processor->canRedo());
}

//==============================================================================
TEST_F (EditorUndo, PdCompileAndResetAreStepsThatBringBackPinsAndCables)
{
    processors::PdPatchProcessor::setEditorMaker (&ui::PdPatchEditor::create);
    auto pd = std::dynamic_pointer_cast<processors::PdPatchProcessor> (addNamed (processor->getGraph(), "PdPatchProcessor", "Pd"));
    ASSERT_NE (pd, nullptr);
    auto manifest = processors::defaultPdManifest();
    manifest.audioInputs = { "left", "right", "side" };
    ASSERT_TRUE (pd->applyPatchAndManifest (pd->patchText(), processors::writePdManifest (manifest), false));
    ASSERT_EQ (pdAudioInputPins (*pd).size(), 3u);
    auto in = undoModuleNamed (processor->getGraph(), "AIn1");
    std::vector<lw::Uuid> pdCables;
    for (const auto& pin : pdAudioInputPins (*pd))
    {
        const auto cable = processor->getGraph().connect (firstPin (in->outputs), pin);
        ASSERT_TRUE (cable.has_value());
        pdCables.push_back (cable->id);
    }
    openEditor().setSize (1000, 600);
    const auto cables = undoCableCount (processor->getGraph());

    auto* host = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (pd->id));
    ASSERT_NE (host, nullptr);
    if (! host->isExpanded())
        host->expandEditor();
    const auto pdEditorShown = [&]
    {
        auto* shownHost = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (pd->id));
        auto* panel = shownHost != nullptr ? dynamic_cast<ui::PdPatchPanel*> (shownHost->getEditor()) : nullptr;
        return panel != nullptr ? dynamic_cast<ui::PdPatchEditor*> (panel->getEmbeddedEditor()) : nullptr;
    };
    auto* editor = pdEditorShown();
    ASSERT_NE (editor, nullptr);
    const auto manifestBefore = pd->manifestText();

    editor->getResetButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->undoDescription() == "Reset Pd Patch - Patch"; }));
    EXPECT_LT (pdAudioInputPins (*pd).size(), 3u);
    EXPECT_LT (undoCableCount (processor->getGraph()), cables);

    undoInWindow();
    EXPECT_EQ (pdAudioInputPins (*pd).size(), 3u);
    EXPECT_EQ (pd->manifestText(), manifestBefore);
    ASSERT_EQ (undoCableCount (processor->getGraph()), cables);
    for (const auto& id : pdCables)
        EXPECT_TRUE (view().getEdgeComponents().contains (id)) << "the cable is back with its identity";

    // The earlier edit is still where it was: the step before the reset undoes nothing else.
    redoInWindow();
    EXPECT_LT (undoCableCount (processor->getGraph()), cables);
    undoInWindow();
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables);

    // Compile with a manifest of one input: one step too. The undo's own recompile may still move
    // the module's revision, and the panel then makes a new editor (a Compile pressed in the old one
    // is dropped with it): the editor is taken once the revision has stood still for a while.
    for (auto [revision, still] = std::pair { pd->patchRevision(), 0 }; still < 5;)
    {
        pumpFor (100);
        still = pd->patchRevision() == revision ? still + 1 : 0;
        revision = pd->patchRevision();
    }
    editor = pdEditorShown();
    ASSERT_NE (editor, nullptr);
    manifest.audioInputs = { "mono" };
    editor->getManifestEditor().setText (processors::writePdManifest (manifest), false);
    editor->getCompileButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->undoDescription() == "Compile Pd Patch - Patch"; }));
    // The pins follow the module's compile, which may finish after the step is recorded.
    EXPECT_TRUE (pumpUntil ([&] { return pdAudioInputPins (*pd).size() == 1u; })) << pdAudioInputPins (*pd).size();
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables - 2);
    undoInWindow();
    EXPECT_EQ (pdAudioInputPins (*pd).size(), 3u);
    EXPECT_EQ (undoCableCount (processor->getGraph()), cables);
}

TEST_F (EditorUndo, UndoingACompileBackToAPatchNeverAllowedLeavesItSilent)
{
    processors::PdPatchProcessor::setEditorMaker (&ui::PdPatchEditor::create);
    auto pd = std::dynamic_pointer_cast<processors::PdPatchProcessor> (addNamed (processor->getGraph(), "PdPatchProcessor", "Pd"));
    ASSERT_NE (pd, nullptr);
    // A patch that came with a restored session and was never allowed.
    const std::string arrived = "#N canvas 0 0 450 300 12;\n#X obj 10 10 osc~ 440;\n";
    juce::ValueTree state ("custom");
    processors::savePdHostedState (state, processors::PdHostedTexts { arrived, "{}", true });
    pd->loadCustomState (state);
    ASSERT_FALSE (pd->isPatchTrusted());

    openEditor().setSize (1000, 600);
    auto* host = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (pd->id));
    ASSERT_NE (host, nullptr);
    if (! host->isExpanded())
        host->expandEditor();
    auto* panel = dynamic_cast<ui::PdPatchPanel*> (host->getEditor());
    ASSERT_NE (panel, nullptr);
    auto* editor = dynamic_cast<ui::PdPatchEditor*> (panel->getEmbeddedEditor());
    ASSERT_NE (editor, nullptr);

    editor->getPatchEditor().setText (processors::defaultPdPatchText(), false);
    editor->getCompileButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->undoDescription() == "Compile Pd Patch - Patch"; }));
    EXPECT_TRUE (pd->isPatchTrusted());

    undoInWindow();
    EXPECT_EQ (pd->patchText(), arrived);
    EXPECT_FALSE (pd->isPatchTrusted()) << "undo brings back the text, not a permission the user never gave";
    redoInWindow();
    EXPECT_TRUE (pd->isPatchTrusted()) << "the user's own compile runs again";
}

//==============================================================================
TEST_F (EditorUndo, ClosingTheWindowMidDragRecordsTheMoveAndClosesTheGesture)
{
    auto knob = std::dynamic_pointer_cast<processors::MacroKnobProcessor> (
        addNamed (processor->getGraph(), "MacroKnobProcessor", "Macro"));
    ASSERT_NE (knob, nullptr);
    knob->findParameter ("value")->setFloatValue (0.2f);
    openEditor().setSize (1000, 600);

    auto* host = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (knob->id));
    ASSERT_NE (host, nullptr);
    if (! host->isExpanded())
        host->expandEditor();
    auto* panel = dynamic_cast<ui::MacroSliderPanel*> (host->getEditor());
    ASSERT_NE (panel, nullptr);
    panel->sliderDragStarted (&panel->getSlider());
    panel->getSlider().setValue (0.8, juce::sendNotificationSync);

    closeEditor();
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.8f);
    EXPECT_EQ (processor->undoDescription(), "Change Parameter - Patch") << "the move is recorded";

    // Opened again: the move undoes in the new window, and the knob is not left mid-drag.
    openEditor().setSize (1000, 600);
    undoInWindow();
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.2f);
    host = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (knob->id));
    ASSERT_NE (host, nullptr);
    if (! host->isExpanded())
        host->expandEditor();
    panel = dynamic_cast<ui::MacroSliderPanel*> (host->getEditor());
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->isDragActive());
}

//==============================================================================
TEST_F (EditorUndo, UndoAcrossADeletedScopeAndAReloadMidDragLoseNothingElse)
{
    // An edit inside Sub, then Sub deleted from the root: undo brings Sub back first, then the
    // edit inside it undoes in the very graph it was made in.
    window->enterSubmodule (*sub);
    auto inner = addInView ("GainProcessor");
    window->navigateToScopeLevel (0);
    view().getNodeComponents().at (sub->id)->setSelected (true);
    view().deleteSelectionUndoable();
    EXPECT_EQ (lw::findModuleInGraph (processor->getGraph(), sub->id), nullptr);
    undoInWindow();
    ASSERT_NE (lw::findModuleInGraph (processor->getGraph(), sub->id), nullptr);
    undoInWindow();
    EXPECT_EQ (lw::findModuleInGraph (sub->innerGraph(), inner->id), nullptr);
    EXPECT_TRUE (processor->takeSkippedEditNotice().isEmpty());
    redoInWindow();
    EXPECT_NE (lw::findModuleInGraph (sub->innerGraph(), inner->id), nullptr);

    // A reload in the middle of a knob drag: the gesture closes and the window follows the new patch.
    auto knob = std::dynamic_pointer_cast<processors::MacroKnobProcessor> (
        addNamed (processor->getGraph(), "MacroKnobProcessor", "Macro"));
    openEditor().setSize (1000, 600);
    auto* host = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (knob->id));
    ASSERT_NE (host, nullptr);
    if (! host->isExpanded())
        host->expandEditor();
    auto* panel = dynamic_cast<ui::MacroSliderPanel*> (host->getEditor());
    ASSERT_NE (panel, nullptr);
    panel->sliderDragStarted (&panel->getSlider());
    panel->getSlider().setValue (0.6, juce::sendNotificationSync);
    ASSERT_TRUE (processor->loadFactoryInitPreset());
    window->refreshFromProcessor();
    EXPECT_EQ (view().findNodeComponent (knob->id), nullptr);
    EXPECT_FALSE (processor->canUndo()) << "no step for a module of the patch that was replaced";
    undoInWindow();
    redoInWindow();
    pumpPendingMessages();
}

} // namespace
} // namespace nimbrel::test
