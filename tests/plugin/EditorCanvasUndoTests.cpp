// The canvas's knob turns in the editor window, with the canvas as the renderer: a turn still
// inside its coalescing time is its own undo step whatever ends it (an undo or redo by key, menu
// or command; the window closing; the view leaving the graph the turn was made in; a reload; a
// change of the active variant, which drops it with the parameter steps). So is a front-panel
// gesture the window's closing interrupts.
// The canvas is made without a display: nothing here draws, the turns are reported as a knob
// reports them in a frame, and keys go on to the view (the canvas takes keys only with an ImGui
// context; its Ctrl+Z posts the Undo command, which is tested here).

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "NestedPatchFixtures.h"

#include "presets/EmbeddedResources.h"
#include "ui/canvas/CanvasTopBar.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <functional>
#include <tuple>
#include <utility>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;

std::shared_ptr<lw::NodeProcessor> canvasUndoModuleNamed (lw::Graph& graph, const std::string& name)
{
    for (const auto& module : lw::snapshotProcessors (graph))
        if (module->name == name)
            return module;
    return nullptr;
}

float canvasUndoGainOf (lw::NodeProcessor& module)
{
    return module.findParameter ("gain")->value.load();
}

// The nested patch of NestedPatchFixtures.h in an open window whose view draws on the canvas.
class EditorCanvasUndo : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The canvas itself, without the check for an OpenGL context it never makes here.
        ui::registerGraphCanvasMaker ([] (ui::GraphCanvasHost& host) { return std::make_unique<ui::ImGuiGraphCanvasComponent> (host); });
        buildNestedPatch (processor->getGraph());
        sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (canvasUndoModuleNamed (processor->getGraph(), "Sub"));
        ASSERT_NE (sub, nullptr);
        sub->submoduleName = "Sub";
        gainA = canvasUndoModuleNamed (processor->getGraph(), "GainA");
        ASSERT_NE (gainA, nullptr);
        openOnCanvas();
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    void openOnCanvas()
    {
        openEditor().setSize (1000, 600);
        view().setUseGpuRenderer (true);
        ASSERT_TRUE (view().isGpuRendererActive());
        ASSERT_NE (canvas(), nullptr);
    }

    [[nodiscard]] ui::ImGuiGraphCanvasComponent* canvas() const
    {
        return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view().getCanvas());
    }

    // A committed change, as the inspector makes it.
    void changeGain (const std::shared_ptr<lw::NodeProcessor>& module, float to)
    {
        const auto before = static_cast<double> (canvasUndoGainOf (*module));
        setModuleFloat (*module, "gain", to);
        view().submitParameterChange (module.get(), "gain", before, static_cast<double> (to), false);
    }

    // A knob of the canvas turned, as a frame reports it: the change is recorded, then made.
    void turnGain (const std::shared_ptr<lw::NodeProcessor>& module, float to)
    {
        const juce::ScopedLock frame (view().getModelLock());
        canvas()->recordInlineParameterEdit (module, "gain", *module->findParameter ("gain"), true);
        setModuleFloat (*module, "gain", to);
    }

    // Any knob whose turn changes the patch's own values, as one notch of the wheel turns it: a
    // float parameter of a module the window shows, neither hidden, structural, driven by a cable
    // nor held by the active variant.
    [[nodiscard]] std::pair<std::shared_ptr<lw::NodeProcessor>, std::string> turnableKnob() const
    {
        for (const auto& module : lw::snapshotProcessors (processor->getGraph()))
            for (auto& [key, parameter] : module->parameters)
                if (parameter.type == lw::ParameterType::floatValue && parameter.saveable && ! module->isHiddenParameter (key)
                    && ! module->isStructuralParameter (&parameter) && ! processor->isCableDrivenParameter (parameter)
                    && ! processor->isVariantHeldParameter (parameter) && parameter.value.load() + 0.5f <= parameter.maximum.load())
                    return { module, key };
        return {};
    }

    void turnKnob (const std::shared_ptr<lw::NodeProcessor>& module, const std::string& key, float to)
    {
        const juce::ScopedLock frame (view().getModelLock());
        canvas()->recordInlineParameterEdit (module, key, *module->findParameter (key), true);
        setModuleFloat (*module, key.c_str(), to);
    }

    std::shared_ptr<np::SubmoduleProcessor> sub;
    std::shared_ptr<lw::NodeProcessor> gainA;
};

const juce::KeyPress canvasUndoKey ('z', juce::ModifierKeys::ctrlModifier, 'z');

//==============================================================================
TEST_F (EditorCanvasUndo, AnUndoRightAfterAKnobTurnUndoesTheTurnWhicheverWayItComes)
{
    const std::pair<const char*, std::function<void()>> entries[] = {
        { "the view's Ctrl+Z", [this] { view().keyPressed (canvasUndoKey); } },
        { "the Undo command", [this] { view().performGraphAction (ui::graphCommandBase + ui::undoAction); } },
        { "the window's undo", [this] { view().hooks.undoHook(); } },
    };

    for (const auto& [name, undo] : entries)
    {
        SCOPED_TRACE (name);
        ASSERT_FALSE (processor->canUndo());
        ASSERT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f);
        changeGain (gainA, -3.0f);
        turnGain (gainA, -12.0f);
        ASSERT_TRUE (canvas()->hasPendingInlineEdit()) << "inside its 300 ms";

        undo();
        pumpPendingMessages();
        EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -3.0f) << "the turn is undone, not the step before it";
        EXPECT_FALSE (canvas()->hasPendingInlineEdit());
        ASSERT_TRUE (processor->canRedo());
        EXPECT_EQ (processor->redoDescription(), "Change Parameter - Patch");
        EXPECT_TRUE (processor->redo());
        EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -12.0f) << "the turn is on the redo stack";
        EXPECT_TRUE (processor->undo());
        EXPECT_TRUE (processor->undo());
        EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f) << "and the step before it is still there";
    }

    // A turn that is the only edit is undone too (the key finds a step to undo).
    turnGain (gainA, -20.0f);
    view().keyPressed (canvasUndoKey);
    pumpPendingMessages();
    EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f);

    // A redo after an undo and a new turn: the turn ends what could be redone, as any edit does.
    changeGain (gainA, -4.0f);
    EXPECT_TRUE (processor->undo());
    turnGain (gainA, -8.0f);
    view().performGraphAction (ui::graphCommandBase + ui::redoAction);
    EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -8.0f);
    EXPECT_FALSE (processor->canRedo());
    EXPECT_TRUE (processor->undo());
    EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f);
}

// Measured before: one wheel notch on a knob, then Ctrl+Z, left the "*" in the title, whether the
// patch was a factory patch, a user preset just loaded, or the patch right after a save. Back at
// the saved state, the patch is unmodified.
TEST_F (EditorCanvasUndo, AKnobTurnUndoneByKeyLeavesTheSavedPatchUnmodified)
{
    const auto presetFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("turned.d00iri");
    ASSERT_TRUE (processor->savePreset (presetFile)) << processor->getLastSaveError();
    const auto factoryText = Quorvane::Nimbrel::Presets::factoryPresetText ("qa.nimbrel.factory.infected-phaser");
    ASSERT_TRUE (factoryText.has_value());

    const std::pair<const char*, std::function<bool()>> starts[] {
        { "right after a save", [&] { return processor->savePreset (presetFile); } },
        { "a factory patch", [&] { return processor->loadPatchFile (*factoryText, {}); } },
        { "a user preset", [&] { return processor->loadPatchFromPath (presetFile); } },
    };

    for (const auto& [start, begin] : starts)
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (begin());
        pumpFor (100);   // the window follows a load
        ASSERT_FALSE (view().hooks.isPatchModified());

        const auto [module, key] = turnableKnob();
        ASSERT_NE (module, nullptr);
        const auto value = module->findParameter (key)->value.load();
        turnKnob (module, key, value + 0.5f);
        ASSERT_TRUE (view().hooks.isPatchModified());

        view().keyPressed (canvasUndoKey);
        pumpPendingMessages();
        ASSERT_EQ (module->findParameter (key)->value.load(), value);
        EXPECT_FALSE (view().hooks.isPatchModified()) << "the turn was undone";
        pumpFor (100);
        EXPECT_FALSE (view().hooks.isPatchModified());
    }
}

TEST_F (EditorCanvasUndo, ClosingTheWindowWithinTheTurnsTimeKeepsItUndoable)
{
    turnGain (gainA, -12.0f);
    closeEditor();
    EXPECT_EQ (processor->undoDescription(), "Change Parameter - Patch") << "recorded while the window's hooks were there";

    openOnCanvas();
    view().hooks.undoHook();
    EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f) << "undone in the window opened again";
}

// A front-panel gesture whose release the canvas never sees because the window closes first.
TEST_F (EditorCanvasUndo, ClosingTheWindowDuringAFrontPanelGestureKeepsItsStep)
{
    const auto openWidgetGesture = [this] (const ser::FrontPanelState&)
    {
        canvas()->getFrontPanelEdit().begin (view(), "accent", "Change Front Panel Accent", true);
    };
    const auto openItemDrag = [this] (const ser::FrontPanelState& panel)
    {
        auto& selection = canvas()->getFrontPanelSelection();
        selection.dragMode = ui::FrontPanelSelection::move;
        selection.dragStartState = panel;
        selection.dragStartRects["item"] = {};
    };
    const std::tuple<const char*, std::function<void (const ser::FrontPanelState&)>, const char*> entries[] = {
        { "a widget held", openWidgetGesture, "Change Front Panel Accent" },
        { "an item dragged in Layout", openItemDrag, "Move Front Panel Control" },
    };

    constexpr std::uint32_t changedAccent = 0xFF204060;
    for (const auto& [name, open, step] : entries)
    {
        SCOPED_TRACE (name);
        auto* panel = view().getFrontPanel();
        ASSERT_NE (panel, nullptr);
        const auto accentBefore = panel->accent;
        ASSERT_NE (accentBefore, changedAccent);
        {
            const juce::ScopedLock frame (view().getModelLock());
            open (*panel);
            panel->accent = changedAccent;   // as the gesture's frames change the live panel
        }

        closeEditor();
        EXPECT_TRUE (processor->undoDescription().startsWith (step)) << processor->undoDescription() << ": recorded while the window's hooks were there";

        openOnCanvas();
        view().hooks.undoHook();
        ASSERT_NE (view().getFrontPanel(), nullptr);
        EXPECT_EQ (view().getFrontPanel()->accent, accentBefore) << "undone in the window opened again";
    }
}

TEST_F (EditorCanvasUndo, LeavingTheGraphOfAPendingTurnRecordsItInThatGraph)
{
    auto innerGain = canvasUndoModuleNamed (sub->innerGraph(), "InnerGain");
    ASSERT_NE (innerGain, nullptr);

    window->enterSubmodule (*sub);
    turnGain (innerGain, -10.0f);
    window->navigateToScopeLevel (0);
    EXPECT_EQ (processor->undoDescription(), "Change Parameter - Patch > Sub") << "named after the graph it was made in";
    view().hooks.undoHook();
    EXPECT_FLOAT_EQ (canvasUndoGainOf (*innerGain), -3.0f) << "undone in Sub, not looked for at the root";
    EXPECT_TRUE (processor->takeSkippedEditNotice().isEmpty());

    // Entering a scope with a turn of the root pending records it at the root.
    turnGain (gainA, -7.0f);
    window->enterSubmodule (*sub);
    EXPECT_EQ (processor->undoDescription(), "Change Parameter - Patch");
}

TEST_F (EditorCanvasUndo, AReloadWithATurnPendingRecordsNothingInTheNewPatch)
{
    turnGain (gainA, -12.0f);
    ASSERT_TRUE (processor->loadFactoryInitPreset());
    window->refreshFromProcessor();
    EXPECT_FALSE (canvas()->hasPendingInlineEdit());
    EXPECT_FALSE (processor->canUndo()) << "no step for a module of the patch that was replaced";
}

TEST_F (EditorCanvasUndo, AVariantChangeWithATurnPendingLeavesNoStepOfTheVariantItLeft)
{
    ASSERT_TRUE (processor->saveCurrentAsVariant ("Soft", {}, ser::VariantCaptureMode::AllModules));
    setModuleFloat (*gainA, "gain", -20.0f);
    ASSERT_TRUE (processor->saveCurrentAsVariant ("Loud", {}, ser::VariantCaptureMode::AllModules));

    // Changes of the active variant that come without a press on the canvas.
    const std::pair<const char*, std::function<void()>> entries[] = {
        { "the host's program change", [this] { processor->setCurrentProgram (2); processor->applyPendingProgramChange(); } },
        { "the view's variant hook", [this] { view().hooks.selectVariant (2); } },
    };

    for (const auto& [name, selectLoud] : entries)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (processor->selectVariant ("Soft"));
        ASSERT_FLOAT_EQ (canvasUndoGainOf (*gainA), -2.0f);
        turnGain (gainA, -12.0f);
        ASSERT_TRUE (canvas()->hasPendingInlineEdit()) << "inside its 300 ms";

        selectLoud();
        EXPECT_FALSE (canvas()->hasPendingInlineEdit()) << "recorded before the switch dropped the steps";
        EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -20.0f);
        canvas()->commitPendingInlineEdit();   // what the 300 ms would do
        EXPECT_FALSE (processor->canUndo()) << processor->undoDescription();
        view().hooks.undoHook();
        EXPECT_FLOAT_EQ (canvasUndoGainOf (*gainA), -20.0f) << "Loud keeps its value";
    }
}

} // namespace
} // namespace nimbrel::test
