// The canvas's inspector: which rows and group controls it shows, the fine slider and the flash,
// and, drawn in a headless ImGui frame over a real graph view whose edits go into an undo
// history, that each gesture (a slider drag, a confirmed field, a group count) is one undo step
// and that an undo reaches the text field instead of being written back by the next Enter.

#include "../graph_view/GraphEditFixture.h"
#include "GroupTestNodes.h"
#include "MessagePump.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasInspector.h"
#include "ui/canvas/InlineParameterEdits.h"
#include "ui/canvas/CanvasRequestRunners.h"

#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{

using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// The slot in ImGui's key table that SetUp maps to ImGuiKey_Enter and typeAndEnter presses; both
// must use the same number or a typed value is not confirmed.
constexpr int inspectorEnterKey = 13;

//==============================================================================
// Decisions

VariablePinGroup inspectorTestGroup (std::int32_t minimum, std::int32_t maximum, std::size_t count)
{
    VariablePinGroup group;
    group.minimum = minimum;
    group.maximum = maximum;
    group.entries.resize (count);
    return group;
}

TEST (CanvasInspectorRules, GroupButtonsFollowTheBoundsAndTypedCountsAreHeldToThem)
{
    struct Case
    {
        std::int32_t minimum, maximum;
        std::size_t count;
        bool remove, add;
    };
    // At the minimum only add is offered, at the maximum only remove, in between both. With 2..2
    // the count sits on both bounds at once, so neither button may be enabled.
    for (const auto& c : { Case { 1, 8, 1, false, true }, Case { 1, 8, 8, true, false }, Case { 1, 8, 4, true, true },
                           Case { 2, 2, 2, false, false } })
    {
        const auto buttons = ui::groupStepperButtons (inspectorTestGroup (c.minimum, c.maximum, c.count));
        EXPECT_EQ (buttons.remove, c.remove) << c.minimum << ".." << c.maximum << " with " << c.count;
        EXPECT_EQ (buttons.add, c.add) << c.minimum << ".." << c.maximum << " with " << c.count;
    }

    // A typed count goes to the nearest bound: in 1..32, 40 becomes 32 and -3 becomes 1, while 7
    // passes unchanged.
    const auto group = inspectorTestGroup (1, 32, 4);
    EXPECT_EQ (ui::clampGroupCount (group, 40), 32);
    EXPECT_EQ (ui::clampGroupCount (group, -3), 1);
    EXPECT_EQ (ui::clampGroupCount (group, 7), 7);
}

TEST (CanvasInspectorRules, FineSliderMovesTheRangeTimesTheFactorPer180Pixels)
{
    // The result is start + pixels / 180 * (maximum - minimum) * factor, then held to the range.
    // Here 4 + 180 / 180 * 10 * 0.1 gives 5; the 90 pixels to the left in the next line take off
    // 0.5 and give 3.5.
    EXPECT_NEAR (ui::fineSliderValue (4.0f, 180.0f, 0.0f, 10.0f, 0.1f), 5.0f, 1.0e-5f);
    EXPECT_NEAR (ui::fineSliderValue (4.0f, -90.0f, 0.0f, 10.0f, 0.1f), 3.5f, 1.0e-5f);
    // At factor 1 the same 180 pixels are worth the whole range: 4 + 10 would be 14, so the
    // maximum of 10 comes back.
    EXPECT_NEAR (ui::fineSliderValue (4.0f, 180.0f, 0.0f, 10.0f, 1.0f), 10.0f, 1.0e-5f) << "held to the range";
    EXPECT_NEAR (ui::fineSliderValue (0.5f, -1.0e9f, 0.0f, 10.0f, 0.1f), 0.0f, 1.0e-5f);
    EXPECT_NEAR (ui::fineSliderValue (4.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 10.0f, 0.1f), 4.0f, 1.0e-5f)
        << "a pointer delta that is not a number keeps the value";
}

TEST (CanvasInspectorRules, FlashFadesOutOverOneAndAHalfSeconds)
{
    // The alpha starts at 0.6 and falls evenly with time: at 750 ms, 0.6 * (1 - 750 / 1500) leaves
    // 0.3.
    EXPECT_FLOAT_EQ (*ui::inspectorFlashAlpha (0), 0.6f);
    EXPECT_FLOAT_EQ (*ui::inspectorFlashAlpha (750), 0.3f);
    EXPECT_TRUE (ui::inspectorFlashAlpha (1499).has_value());
    // The end is exclusive. At exactly 1500 ms the optional is empty, which tells the caller that
    // the flash is over, rather than holding an alpha of zero.
    EXPECT_FALSE (ui::inspectorFlashAlpha (1500).has_value());
}

TEST (CanvasInspectorRules, RangeTextsAndChoicePreviews)
{
    // Integer bounds come first in brackets, then a space and the unit; with the unit cleared the
    // space goes too.
    Parameter steps;
    steps.type = ParameterType::integerValue;
    steps.intMinimum = 1;
    steps.intMaximum = 16;
    steps.unit = "st";
    EXPECT_EQ (ui::inspectorRangeText (steps), "[1, 16] st");
    steps.unit.clear();
    EXPECT_EQ (ui::inspectorRangeText (steps), "[1, 16]");

    Parameter level;
    level.unit = "dB";
    EXPECT_EQ (ui::inspectorRangeText (level), "dB");

    // Without options there is no first one to fall back on, so a placeholder text stands in.
    Parameter mode;
    mode.type = ParameterType::choiceValue;
    EXPECT_EQ (ui::inspectorChoicePreview (mode), "<empty>");
    mode.options = { { 3, "Soft" }, { 7, "Hard" } };
    // The stored value is matched against each option's own number, not its position in the list:
    // 7 finds the second entry.
    mode.intValue = 7;
    EXPECT_EQ (ui::inspectorChoicePreview (mode), "Hard (7)");
    mode.intValue = 5;
    EXPECT_EQ (ui::inspectorChoicePreview (mode), "Soft (3)") << "a value no option has shows the first option";
}

TEST (CanvasInspectorRules, TextFieldsReloadWhenTheTextMovesUnderneathButNotWhileTyping)
{
    ui::CanvasInspectorState::TextField field;
    // The third argument forces a load; the fourth, used further down, says that the user is
    // typing. The result tells whether the buffer was overwritten.
    EXPECT_TRUE (ui::refreshInspectorTextField (field, "hello", true, false));
    EXPECT_STREQ (field.buffer.data(), "hello");

    // The user typed, then pressed Enter: the buffer and the parameter agree.
    std::strcpy (field.buffer.data(), "typed");
    // The text the buffer was last matched to. Set together with the buffer it stands for a
    // confirmed edit, so the next call compares "typed" with "typed" and leaves the buffer alone.
    field.shown = "typed";
    EXPECT_FALSE (ui::refreshInspectorTextField (field, "typed", false, false));

    // An undo put "hello" back: the next frame shows it, so Enter cannot revert the undo.
    EXPECT_TRUE (ui::refreshInspectorTextField (field, "hello", false, false));
    EXPECT_STREQ (field.buffer.data(), "hello");

    // While the user types, nothing they typed is thrown away.
    std::strcpy (field.buffer.data(), "half-typ");
    EXPECT_FALSE (ui::refreshInspectorTextField (field, "variant text", false, true));
    EXPECT_STREQ (field.buffer.data(), "half-typ");

    // A text longer than the buffer is cut at a code-point boundary, never inside one.
    std::string longText (254, 'a');
    longText += "\xC3\xA9\xC3\xA9";   // two two-byte letters: the first ends at byte 256
    // The text has 254 + 2 + 2 = 258 bytes. A cut after byte 255 would keep half of a two-byte
    // letter and leave broken UTF-8, so the cut falls back to 254.
    EXPECT_TRUE (ui::refreshInspectorTextField (field, longText, true, false));
    EXPECT_EQ (std::strlen (field.buffer.data()), 254u);
}

TEST (CanvasInspectorRules, PlainRowsLeaveOutHiddenAndGroupedParametersKeepingTheirOrder)
{
    Graph graph;
    // Level and on are ordinary rows, secret is hidden below, and the group brings one gain for
    // each of its two entries.
    auto mixer = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addFloatParameter ("level", "Level", "", 0.0f, 1.0f, 0.5f);
        n.addToggleParameter ("on", "On", true);
        n.addFloatParameter ("secret", "Secret", "", 0.0f, 1.0f, 0.5f);
        n.addBuiltinOutputPin (PinKind::audio);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));
    }, "Mixer");
    mixer->findParameter ("secret")->visible = false;

    const auto grouped = ui::inspectorGroupedKeys (*mixer);
    EXPECT_EQ (grouped.size(), 2u) << "one gain per entry";
    EXPECT_EQ (ui::inspectorPlainKeys (*mixer), (std::vector<std::string> { "level", "on" }));
    ASSERT_EQ (ui::inspectorGroups (*mixer).size(), 1u);

    // A group the user may not resize has no section: its parameters are plain rows.
    mixer->variableGroups.at ("inputs").userResizable = false;
    EXPECT_TRUE (ui::inspectorGroups (*mixer).empty());
    // Level, on and the two gains make four. Secret stays out, since being hidden counts whether
    // or not the group has a section.
    EXPECT_EQ (ui::inspectorPlainKeys (*mixer).size(), 4u);
}

//==============================================================================
// Drawn over a real graph view

class CanvasInspectorFrameTest : public GraphEditTest
{
protected:
    // The base fixture goes first, as the view, graph and records used here come from it. The
    // mixer needs its record and a rebuild before its component can be found, and that component
    // must be selected before a frame is drawn, since the inspector shows the one selected module.
    // The starting values (level 2, label hello, mode 0, two entries) are what the tests undo back
    // to.
    void SetUp() override
    {
        GraphEditTest::SetUp();
        view->setBounds (0, 0, 1000, 800);
        mixer = makeScriptedNode (graph, [] (ScriptedNode& n)
        {
            n.addFloatParameter ("level", "Level", "dB", 0.0f, 10.0f, 2.0f);
            n.addTextParameter ("label", "Label", "hello");
            n.addChoiceParameter ("mode", "Mode", { { 0, "Soft" }, { 1, "Hard" } }, 0, "modes", false);
            n.addBuiltinOutputPin (PinKind::audio);
            n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));
        }, "Mixer");
        records[mixer->id] = makeNodeRecord (mixer, 40, 40);
        rebuild();
        node = view->findNodeComponent (mixer->id);
        ASSERT_NE (node, nullptr);
        node->setSelected (true);

        // Gathers the values a gesture passes through and, once flushed, hands the view a single
        // change from the value before the gesture to the value after it.
        edits = std::make_unique<ui::InlineParameterEdits> (
            [this] (NodeProcessor& target, const std::string& key, const juce::var& before, const juce::var& after)
            { view->submitParameterChange (&target, key, before, after, false); },
            ui::makeUnconditionalPoster(), ui::makeUnconditionalPoster(), [] (juce::uint32) {});

        env.view = view.get();
        env.noteParameterChange = [this] (const std::shared_ptr<NodeProcessor>& module, const std::string& key, const Parameter& p)
        { edits->record (module, key, p, true, ++clock); };
        // This test runs on the message thread: the commit the canvas posts is made in place.
        env.finishGesture = [this] { edits->flush(); };
        // Group changes go through the canvas's deferred requests and their message-thread runner.
        requests.setHandlers (ui::makeCanvasRequestHandlers (*view, graphState));
        // Only queued here, while the inspector is still drawing; frame() carries it out
        // afterwards.
        env.requestStructuralMutation = [this] (ui::StructuralMutation mutation) { requests.requestStructuralMutation (std::move (mutation)); };
        graphState.inspectorVisible = true;

        // Creates the ImGui context, so it has to come before the GetIO call below, which needs
        // one.
        imgui = std::make_unique<ImGuiHeadless> (ImVec2 { 1000.0f, 800.0f });
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = inspectorEnterKey;
    }

    // The edits go and the waiting messages run before the base fixture is taken down, because the
    // submit callback reaches into its view.
    void TearDown() override
    {
        imgui.reset();
        edits.reset();
        pumpPendingMessages();
        GraphEditTest::TearDown();
    }

    // A frame as the canvas runs it: drawn, then its requests handed to the message thread (here
    // carried out at once).
    void frame()
    {
        // Time stands still unless a test moves the clock or an edit is noted, which makes the age
        // of a flash exact.
        env.nowMs = clock;
        imgui->frame ([this] (ImDrawList&) { ui::drawCanvasInspector (graphState, state, env); });
        // Must follow the drawing: a group change adds or removes the very rows the inspector is
        // walking through.
        requests.flushAll();
    }

    // ImGui hashes a name only from its ### on, so the visible title does not count towards the
    // id. The result is null until a first frame has created the window, which is why the tests
    // draw one before they look for items.
    ImGuiWindow* inspectorWindow() const { return ImGui::FindWindowByName ("Inspector###NimbrelGpuInspector"); }

    // The identity of an item drawn under the row of `key`.
    ImGuiID itemOfRow (const char* key, const char* item) const
    {
        // Repeats by hand what ImGui's id stack does: the window's id seeds the hash of the key,
        // and that seeds the hash of the item. If the inspector pushes another id around its rows,
        // these lookups stop matching.
        return ImHashStr (item, 0, ImHashStr (key, 0, inspectorWindow()->ID));
    }

    // Moves the pointer down the inspector at `x` until the item is hovered; its point.
    std::optional<ImVec2> findItem (ImGuiID id, float x)
    {
        auto* window = inspectorWindow();
        if (window == nullptr)
            return std::nullopt;
        // Each step draws a whole frame, because ImGui works out the hovered item while drawing.
        // An item less than 2 pixels high could be stepped over.
        for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 2.0f)
        {
            imgui->setPointer ({ x, y });
            frame();
            // The point returned is one step below the first hit, so a press lands inside the item
            // and not on its top edge. The pointer itself stays at y until the caller moves it.
            if (ImGui::GetCurrentContext()->HoveredId == id)
                return ImVec2 { x, y + 2.0f };
        }
        return std::nullopt;
    }

    // A column is given by its distance from the window's left or right edge, so the tests do not
    // depend on where the inspector sits. It has to cross the wanted item, as findItem varies only
    // y.
    float inspectorX (float fromLeft) const { return inspectorWindow()->Pos.x + fromLeft; }
    float inspectorRight (float fromRight) const { return inspectorWindow()->Pos.x + inspectorWindow()->Size.x - fromRight; }

    void press (ImVec2 at)
    {
        imgui->setPointer (at);
        imgui->input().pressButton (0);
        frame();
    }
    void moveTo (ImVec2 at)
    {
        imgui->setPointer (at);
        frame();
    }
    void release()
    {
        imgui->input().releaseButton (0);
        frame();
    }
    // The characters are read in the first frame, and Enter is then down for one frame and up for
    // the next, so a later call makes a new press. An empty text sends Enter alone.
    void typeAndEnter (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
            ImGui::GetIO().AddInputCharacter (static_cast<unsigned> (*c));
        frame();
        imgui->input().pressKey (inspectorEnterKey);
        frame();
        imgui->input().releaseKey (inspectorEnterKey);
        frame();
    }

    Parameter& parameter (const char* key) { return *mixer->findParameter (key); }

    std::shared_ptr<ScriptedNode> mixer;
    // Not owned, and looked up again after a rebuild, which may replace the components.
    ui::NodeComponent* node = nullptr;
    std::unique_ptr<ui::InlineParameterEdits> edits;
    ui::CanvasInspectorEnvironment env;
    ui::CanvasGraphState graphState;
    ui::CanvasInspectorState state;
    std::unique_ptr<ImGuiHeadless> imgui;
    // Runs a posted call on the spot, so the requests of a frame are handed over before flushAll
    // returns.
    ui::CanvasDeferredRequests requests { [] (std::function<void()> call) { call(); } };
    juce::uint32 clock = 1000;
};

TEST_F (CanvasInspectorFrameTest, ASliderDraggedOverManyFramesIsOneUndoStepFromTheValueAtThePress)
{
    frame();
    ASSERT_NE (inspectorWindow(), nullptr);
    EXPECT_GT (state.windowRect.width, 0.0f);
    const auto at = findItem (itemOfRow ("level", "##slider"), inspectorRight (60.0f));
    ASSERT_TRUE (at.has_value());

    press (*at);
    // Twelve frames of 8 pixels, 96 in all. Each may note a new value, yet nothing is submitted
    // until the release ends the gesture.
    for (int step = 1; step <= 12; ++step)
        moveTo ({ at->x - 8.0f * static_cast<float> (step), at->y });
    const auto dragged = parameter ("level").value.load();
    EXPECT_LT (dragged, 9.0f) << "the drag moved the value";
    release();

    ASSERT_EQ (submittedNames.size(), 1u) << "released: one step at once, not one per frame";
    EXPECT_EQ (submittedNames.front(), "Change Parameter");
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (parameter ("level").value.load(), 2.0f, 1.0e-4f) << "undone to the value at the press";

    // The next drag starts from its own press, not from anything the first one left.
    press (*at);
    moveTo ({ at->x - 40.0f, at->y });
    release();
    ASSERT_EQ (submittedNames.size(), 2u);
    // Kept before the undo, so that the redo is checked against what the drag really gave,
    // whatever the slider's width makes of 40 pixels.
    const auto second = parameter ("level").value.load();
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (parameter ("level").value.load(), 2.0f, 1.0e-4f);
    ASSERT_TRUE (history.redo());
    EXPECT_NEAR (parameter ("level").value.load(), second, 1.0e-4f);
}

TEST_F (CanvasInspectorFrameTest, ShiftDraggingTheSliderMovesByTheFineFactor)
{
    env.fineTuningFactor = 0.1f;
    frame();
    const auto at = findItem (itemOfRow ("level", "##slider"), inspectorRight (120.0f));
    ASSERT_TRUE (at.has_value());

    // Shift goes down before the press and comes up after the release frame, so the whole gesture
    // runs as a fine drag.
    ImGui::GetIO().KeyShift = true;
    press (*at);
    EXPECT_NEAR (parameter ("level").value.load(), 2.0f, 0.02f) << "the press itself does not jump to the pointer";
    for (int step = 0; step < 9; ++step)
        moveTo ({ at->x + 10.0f * static_cast<float> (step + 1), at->y });   // 90 px in all
    release();
    ImGui::GetIO().KeyShift = false;

    // Counted from the value at the press: 2 + 90 / 180 * 10 * 0.1 = 2.5.
    EXPECT_NEAR (parameter ("level").value.load(), 2.5f, 0.02f) << "90 px of 180 on a range of 10 at factor 0.1";
    EXPECT_EQ (submittedNames.size(), 1u);
    EXPECT_EQ (state.fineSlider, 0u) << "the fine drag ends with the release";
}

TEST_F (CanvasInspectorFrameTest, ATypedValueOutsideTheRangeIsStoredClampedAsOneStep)
{
    frame();
    const auto at = findItem (itemOfRow ("level", "##value"), inspectorX (40.0f));
    ASSERT_TRUE (at.has_value());
    press (*at);
    release();
    typeAndEnter ("25");

    // The maximum, 10, is stored instead of 25, and the single step spans 2 to 10, so one undo is
    // enough.
    EXPECT_FLOAT_EQ (parameter ("level").value.load(), 10.0f);
    ASSERT_EQ (submittedNames.size(), 1u);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (parameter ("level").value.load(), 2.0f);
}

TEST_F (CanvasInspectorFrameTest, AnUndoReachesTheTextFieldSoEnterDoesNotWriteTheOldTextBack)
{
    frame();
    const auto at = findItem (itemOfRow ("label", "##value"), inspectorX (60.0f));
    ASSERT_TRUE (at.has_value());
    press (*at);
    release();
    // The field does not select all on a click: Ctrl+A first.
    ImGui::GetIO().KeyMap[ImGuiKey_A] = 'A';
    ImGui::GetIO().KeyCtrl = true;
    imgui->input().pressKey ('A');
    frame();
    imgui->input().releaseKey ('A');
    // Ctrl must be up before the typing: ImGui's text input ignores characters while it is held,
    // and "world" would not arrive.
    ImGui::GetIO().KeyCtrl = false;
    frame();
    typeAndEnter ("world");
    ASSERT_EQ (parameter ("label").textValue, "world");
    ASSERT_EQ (submittedNames.size(), 1u);

    ASSERT_TRUE (history.undo());
    ASSERT_EQ (parameter ("label").textValue, "hello");
    // The frame drawn here reloads the buffer, since the field is no longer active and the
    // parameter's text has changed underneath it.
    moveTo ({ at->x, at->y + 200.0f });   // off the field, which Enter left
    // Buffers are kept per module: the node's identity in lower-case text, then the key.
    const auto scopedKey = ui::makeNodeScopedKey (node, "label");
    EXPECT_EQ (scopedKey, uuids::to_string (mixer->id) + ":label");
    EXPECT_EQ (ui::makeNodeScopedKey (nullptr, "label"), "label");
    const auto& field = state.textFields.at (scopedKey);
    EXPECT_STREQ (field.buffer.data(), "hello") << "the field shows the undone text";

    // Confirming the field again changes nothing and records nothing.
    press (*at);
    release();
    // Had the buffer still held "world", this Enter would store it again and show up as a second
    // submission.
    typeAndEnter ("");
    EXPECT_EQ (parameter ("label").textValue, "hello");
    EXPECT_EQ (submittedNames.size(), 1u);
}

TEST_F (CanvasInspectorFrameTest, AChoiceAndTheGroupCountAreOneStepEach)
{
    frame();
    // Called directly and not through the drawn combo box: the change from 0 to 1 is submitted
    // with no further frame.
    ui::applyInspectorChoiceEdit (env, *node, "mode", parameter ("mode"), 1, true);
    EXPECT_EQ (parameter ("mode").intValue.load(), 1);
    ASSERT_EQ (submittedNames.size(), 1u);

    // The count field's "+" asks for one entry more: one structural step.
    auto* window = inspectorWindow();
    ASSERT_NE (window, nullptr);
    // ImGui's number input pushes its own id around its step buttons, so the id of "+" is seeded
    // by that of the count field.
    const auto countId = ImHashStr ("##count", 0, ImHashStr ("inputs_count", 0, window->ID));
    const auto plus = findItem (ImHashStr ("+", 0, countId), inspectorRight (25.0f));
    ASSERT_TRUE (plus.has_value());
    press (*plus);
    release();
    pumpPendingMessages();
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 3);
    ASSERT_EQ (submittedNames.size(), 2u);
    EXPECT_EQ (submittedKinds.back(), ui::GraphEditStateChange::Structural);

    // Steps come back in reverse order: first the count from 3 to 2, then the mode from 1 to 0.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 2);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (parameter ("mode").intValue.load(), 0);
}

TEST_F (CanvasInspectorFrameTest, AnEntrysMinusButtonRemovesThatEntryAsOneStep)
{
    frame();
    auto* window = inspectorWindow();
    ASSERT_NE (window, nullptr);
    // Entry 1's buttons: the group's id, the entry's index, then the stepper's id.
    const int second = 1;
    // ImGui makes an integer id by hashing the bytes of the int, so this matches an entry pushed
    // by its index. Indices start at 0, which makes 1 the second entry.
    const auto entrySeed = ImHashData (&second, sizeof (second), ImHashStr ("inputs", 0, window->ID));
    const auto minus = findItem (ImHashStr ("-", 0, ImHashStr ("controls", 0, entrySeed)), inspectorRight (50.0f));
    ASSERT_TRUE (minus.has_value());
    press (*minus);
    release();
    pumpPendingMessages();
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 1);
    ASSERT_EQ (submittedNames.size(), 1u);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 2);
}

TEST_F (CanvasInspectorFrameTest, ARevealedRowFlashesForOneAndAHalfSecondsAndAHoveredRowLightsItsPin)
{
    const auto gainKey = mixer->variableGroups.at ("inputs").entries.at (1).parameterKeys.at ("gain");
    ui::revealInInspector (graphState, node, gainKey, clock);
    frame();
    EXPECT_TRUE (graphState.revealParameterKey.empty()) << "scrolled to once";
    EXPECT_EQ (graphState.flashParameterKey, gainKey);
    // The reveal was at 1000, so this frame is 1400 ms in; the 200 ms added next make 1600 and
    // pass the limit of 1500.
    clock += 1400;
    frame();
    EXPECT_EQ (graphState.flashParameterKey, gainKey) << "still flashing";
    clock += 200;
    frame();
    EXPECT_TRUE (graphState.flashParameterKey.empty()) << "faded out after 1.5 s";

    // The gain's row, hovered, lights the gain's pin in the graph.
    const auto* gain = mixer->findParameter (gainKey);
    ASSERT_TRUE (gain->hasPin);
    auto* pin = node->findPin (gain->pinId);
    ASSERT_NE (pin, nullptr);
    // A group's rows sit under the group's name and the entry's index.
    const int second = 1;
    const auto entrySeed = ImHashData (&second, sizeof (second), ImHashStr ("inputs", 0, inspectorWindow()->ID));
    const auto at = findItem (ImHashStr ("##value", 0, ImHashStr (gainKey.c_str(), 0, entrySeed)), inspectorX (40.0f));
    ASSERT_TRUE (at.has_value());
    // findItem stops with the pointer on the row and a frame just drawn, so the highlight is
    // already set.
    EXPECT_TRUE (pin->isPinHighlighted());
    moveTo ({ at->x, at->y - 400.0f });
    EXPECT_FALSE (pin->isPinHighlighted()) << "and lets it go when the pointer leaves";
}

TEST_F (CanvasInspectorFrameTest, NoOrSeveralSelectedModulesShowNoSelection)
{
    auto other = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addFloatParameter ("x", "X", "", 0.0f, 1.0f, 0.0f); }, "Other");
    records[other->id] = makeNodeRecord (other, 400, 40);
    rebuild();
    node = view->findNodeComponent (mixer->id);
    for (const auto& [id, component] : view->getNodeComponents())
        component->setSelected (true);
    frame();
    EXPECT_EQ (graphState.inspectedNode, nullptr);
    // Text buffers are made as their rows are drawn, so an empty map shows that the rows were
    // skipped.
    EXPECT_TRUE (state.textFields.empty()) << "no row was drawn";

    for (const auto& [id, component] : view->getNodeComponents())
        component->setSelected (id == mixer->id);
    frame();
    EXPECT_EQ (graphState.inspectedNode, view->findNodeComponent (mixer->id));

    // Closed with its button, it draws nothing.
    graphState.inspectorVisible = false;
    frame();
    // The rectangle left by the frame before must be emptied, not kept, once the inspector is
    // hidden.
    EXPECT_FALSE (state.windowRect.hasArea());
}

} // namespace
} // namespace nimbrel::test
