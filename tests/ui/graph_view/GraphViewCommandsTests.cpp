// The graph view's command set (names, enabled and tick rules, what it carries out itself), the
// undo queries, the top bar's table and layout, the icons and the rapid-repeat count.

#include "GraphViewFixture.h"
#include "documents/FrontPanelState.h"
#include "presets/EmbeddedResources.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{

using CommandAction = ui::GraphViewComponent::GraphAction;

// An id is the action's position plus 100, so undo at position 23 has id 123; the tests below use
// such bare numbers.
int commandIdOf (CommandAction action) { return ui::GraphViewComponent::graphActionId (action); }

class GraphViewCommandsTest : public GraphViewTest
{
protected:
    // A and B joined by one cable, in Edit Graph mode.
    void buildTwoConnectedNodes()
    {
        a = addRecordedNode ({ audioOut() }, "A", 10, 20);
        b = addRecordedNode ({ audioIn() }, "B", 200, 20);
        cable = graph.connect (a->outputPin (0), b->inputPin (0));
        // A failed assertion leaves this helper but not the test that called it, and rebuild is
        // then skipped.
        ASSERT_TRUE (cable);
        rebuild();
    }

    std::shared_ptr<TestNode> a, b;
    std::optional<Graph::Edge> cable;
};

TEST_F (GraphViewCommandsTest, IdsOutsideTheSetHaveNoNameAreEnabledAndUnticked)
{
    // The set runs from 100 to 126, so 99 and 127 sit just outside it; 1199 and 1300 do the same
    // for the page ids 1200 to 1299. Such an id still counts as enabled, so it is the empty name,
    // or false from performGraphAction, that tells a caller it is no command.
    for (const int id : { 99, 127, 0, -1, 1199, 1300 })
    {
        EXPECT_TRUE (view->getGraphActionName (id).isEmpty()) << id;
        EXPECT_TRUE (view->isGraphActionEnabled (id)) << id;
        EXPECT_FALSE (view->isGraphActionTicked (id)) << id;
        EXPECT_FALSE (view->performGraphAction (id)) << id;
    }
    EXPECT_EQ (view->getGraphActionName (100), "Load...");
    EXPECT_EQ (view->getGraphActionName (126), "Delete");
    // The last position is 26, so a value past it falls back to position 0 instead of giving id
    // 127.
    EXPECT_EQ (ui::GraphViewComponent::graphActionId (static_cast<CommandAction> (27)), 100) << "out of the set: Load's id";
    EXPECT_EQ (ui::GraphViewComponent::graphActionId (static_cast<CommandAction> (255)), 100);
}

TEST_F (GraphViewCommandsTest, CommandNamesFollowTheirPositions)
{
    const std::vector<juce::String> expected {
        "Load...", "Save", "Save As...", "Clear", "Settings...", "Auto Arrange", "Align Selection Horizontally",
        "Align Selection Vertically", "Export Diagnostic Bundle...", "About...", "Safety Output Clamp",
        "Panic Mute Output", "Disable DSP", "Preset Browser", "Show in Front Panel", "Operate View", "Layout View",
        "Edit Graph View", "Save Submodule As...", "Kill DSP on Transport Stop", "Automation Manager", "Show Badges",
        "Fit Editor to Front Panel", "Undo", "Redo", "Clone", "Delete",
    };
    // The sizes are compared first, so an action added without a name here stops the test.
    // Position n becomes id 100 + n, which makes the last of the 27 names id 126.
    ASSERT_EQ (expected.size(), static_cast<std::size_t> (ui::GraphViewComponent::graphActionCount));
    for (std::size_t n = 0; n < expected.size(); ++n)
    {
        EXPECT_EQ (view->getGraphActionName (100 + static_cast<int> (n)), expected[n]) << n;
        EXPECT_EQ (view->graphActionLabel (static_cast<CommandAction> (n)), expected[n]) << n;
    }
}

TEST_F (GraphViewCommandsTest, UndoAndRedoNamesAppendTheDescriptionAfterOneBlank)
{
    // No value stands for a missing hook, the empty string for a hook with nothing to say; both
    // give the bare name with no trailing blank. The description is not trimmed, so " x" ends up
    // behind two blanks.
    struct Case { std::optional<std::string> description; const char* undoName; const char* redoName; };
    const Case cases[] = {
        { std::nullopt, "Undo", "Redo" },
        { std::string(), "Undo", "Redo" },
        { std::string ("Move Nodes"), "Undo Move Nodes", "Redo Move Nodes" },
        { std::string (" x"), "Undo  x", "Redo  x" },
    };
    for (const auto& c : cases)
    {
        // Hooks stay installed between cases, so both are cleared first and a case without a
        // description has none, wherever it stands in the table.
        view->hooks.getUndoDescription = nullptr;
        view->hooks.getRedoDescription = nullptr;
        if (c.description.has_value())
        {
            view->hooks.getUndoDescription = [&] { return *c.description; };
            view->hooks.getRedoDescription = [&] { return *c.description; };
        }
        EXPECT_EQ (view->getGraphActionName (123), c.undoName);
        EXPECT_EQ (view->getGraphActionName (124), c.redoName);
        EXPECT_EQ (view->undoDescription(), juce::String (c.description.value_or ("")));
    }
}

// An undo needs the query hook, a yes from it and the hook that does the work. The test adds them
// one at a time, and performGraphAction answers false until all three are there.
TEST_F (GraphViewCommandsTest, UndoAndRedoRunTheirHooksOnlyWhenTheQueryAllows)
{
    int undos = 0, redos = 0;
    EXPECT_FALSE (view->canUndo());
    EXPECT_FALSE (view->isGraphActionEnabled (123)) << "no query hook: nothing to undo";
    EXPECT_FALSE (view->performGraphAction (123));

    bool undoable = false;
    view->hooks.canUndoHook = [&] { return undoable; };
    // The redo query says yes from the start, so the refusal of redo below comes from the missing
    // redo hook alone.
    view->hooks.canRedoHook = [] { return true; };
    EXPECT_FALSE (view->performGraphAction (123)) << "no undo hook";
    view->hooks.undoHook = [&] { ++undos; };
    EXPECT_FALSE (view->performGraphAction (123)) << "the query says no";
    undoable = true;
    EXPECT_TRUE (view->isGraphActionEnabled (123));
    EXPECT_TRUE (view->performGraphAction (123));
    EXPECT_FALSE (view->performGraphAction (124)) << "no redo hook";
    view->hooks.redoHook = [&] { ++redos; };
    EXPECT_TRUE (view->performGraphAction (124));
    EXPECT_EQ (undos, 1);
    EXPECT_EQ (redos, 1);
}

TEST_F (GraphViewCommandsTest, CloneAndDeleteNeedASelectionAndDoNothingWithout)
{
    buildTwoConnectedNodes();
    int edits = 0;
    // The hook takes ownership of the edit and drops it, so edits are counted here but not applied
    // to the graph.
    view->hooks.performEdit = [&] (std::unique_ptr<ui::GraphEditAction>, Graph*) { ++edits; };

    EXPECT_FALSE (view->isGraphActionEnabled (125));
    EXPECT_FALSE (view->isGraphActionEnabled (126));
    EXPECT_FALSE (view->performGraphAction (125));
    EXPECT_FALSE (view->performGraphAction (126));
    EXPECT_EQ (edits, 0);
    EXPECT_EQ (view->getNodeComponents().size(), 2u);

    // A cable alone is enough to delete, not to clone.
    view->setEdgeComponentSelected (view->getEdgeComponents().at (cable->id).get(), true);
    EXPECT_FALSE (view->isGraphActionEnabled (125));
    EXPECT_TRUE (view->isGraphActionEnabled (126));
    EXPECT_TRUE (view->performGraphAction (126));
    EXPECT_EQ (edits, 1) << "one undoable edit";

    view->setNodeComponentSelected (view->findNodeComponent (a->id), true);
    EXPECT_TRUE (view->isGraphActionEnabled (125));
}

// The commands the view carries out itself reach the edits and layouts they stand for.
TEST_F (GraphViewCommandsTest, CloneAndAutoArrangeRunThroughTheCommands)
{
    buildTwoConnectedNodes();
    std::vector<juce::String> submitted;
    view->hooks.performEdit = [&] (std::unique_ptr<ui::GraphEditAction> action, Graph*) { submitted.push_back (action->getName()); };

    view->setNodeComponentSelected (view->findNodeComponent (a->id), true);
    EXPECT_TRUE (view->performGraphAction (125));
    ASSERT_EQ (submitted.size(), 1u) << "one undoable clone";

    // Id 105 is Auto Arrange. Node A started at 10, 20, so finding it at 40, 40 shows that the
    // layout ran, while the unchanged count shows that it did not pass through performEdit.
    EXPECT_TRUE (view->performGraphAction (105));
    EXPECT_EQ (submitted.size(), 1u) << "arranging is not an edit";
    EXPECT_EQ (view->findNodeComponent (a->id)->getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
}

TEST_F (GraphViewCommandsTest, FileHostAndSettingsCommandsAreLeftToTheEditor)
{
    // False from performGraphAction means here that the caller has to carry the command out, not
    // that it is unavailable: canPerformGraphAction still answers true. A caller that took false
    // for a refusal would lose these commands.
    for (const auto action : { CommandAction::load, CommandAction::save, CommandAction::saveAs, CommandAction::clear,
                               CommandAction::settings, CommandAction::exportDiagnosticBundle, CommandAction::about,
                               CommandAction::safetyOutputClamp, CommandAction::panicMuteOutput, CommandAction::disableDsp,
                               CommandAction::saveSubmoduleAs, CommandAction::killDspOnTransportStop, CommandAction::showBadges })
    {
        EXPECT_FALSE (view->performGraphAction (commandIdOf (action))) << commandIdOf (action);
        EXPECT_TRUE (view->canPerformGraphAction (action)) << commandIdOf (action);
    }
}

TEST_F (GraphViewCommandsTest, ViewModeCommandsSwitchAndTickTheirMode)
{
    struct Case { CommandAction action; EditorViewMode mode; };
    for (const auto& c : { Case { CommandAction::layoutView, EditorViewMode::layout },
                           Case { CommandAction::editGraphView, EditorViewMode::editGraph },
                           Case { CommandAction::operateView, EditorViewMode::operate } })
    {
        EXPECT_TRUE (view->performGraphAction (commandIdOf (c.action)));
        EXPECT_EQ (view->getViewMode(), c.mode);
        // The tick has to move with each switch: the command just run has it, and the other three,
        // the preset browser among them, do not.
        for (const auto other : { CommandAction::operateView, CommandAction::layoutView, CommandAction::editGraphView,
                                  CommandAction::presetBrowser })
            EXPECT_EQ (view->isGraphActionTicked (commandIdOf (other)), other == c.action) << commandIdOf (other);
    }

    EXPECT_FALSE (view->isGraphActionTicked (121));
    view->setBadgesShown (true);
    EXPECT_TRUE (view->isGraphActionTicked (121)) << "Show Badges follows the view's flag";
}

TEST_F (GraphViewCommandsTest, AutomationManagerAndFitAnswerTrueWithoutCanvasOrHook)
{
    // True means that the view has dealt with the command, even when there was nothing to act on;
    // the counter further down is what tells whether the fit hook ran.
    EXPECT_TRUE (view->performGraphAction (120));
    EXPECT_TRUE (view->performGraphAction (122));

    int fits = 0;
    view->hooks.fitEditorToFrontPanel = [&] { ++fits; };
    EXPECT_TRUE (view->performGraphAction (122));
    EXPECT_EQ (fits, 1);
}

TEST_F (GraphViewCommandsTest, FitIsEnabledOnlyWhileAFrontPanelIsShown)
{
    // The view gets a plain pointer to this local panel and outlives the test body, so the panel
    // is detached again at the end, before it goes out of scope.
    ns::FrontPanelState panel;
    view->setFrontPanelViewMode (EditorViewMode::operate);
    EXPECT_FALSE (view->isGraphActionEnabled (122)) << "no front panel";
    view->setPatchDocument (nullptr, &panel);
    EXPECT_TRUE (view->isGraphActionEnabled (122));
    view->setFrontPanelViewMode (EditorViewMode::layout);
    EXPECT_TRUE (view->isGraphActionEnabled (122));
    // The panel is still attached here, so it is the mode alone that disables the command.
    view->setFrontPanelViewMode (EditorViewMode::editGraph);
    EXPECT_FALSE (view->isGraphActionEnabled (122));
    view->setPatchDocument (nullptr, nullptr);
}

TEST_F (GraphViewCommandsTest, PageCommandsNeedAFrontPanelAndAPageAtThatIndex)
{
    EXPECT_FALSE (view->performGraphAction (1200)) << "no front panel";
    ns::FrontPanelState panel;
    for (int i = 0; i < 4; ++i)
        panel.pages.push_back ({ "p" + juce::String (i), "Page " + juce::String (i), i, true, false, std::nullopt });
    view->setPatchDocument (nullptr, &panel);
    // The page index is the id less 1200: 1205 asks for index 5 and 1299 for index 99, while the
    // four pages end at index 3.
    EXPECT_FALSE (view->performGraphAction (1205)) << "four pages: no sixth";
    EXPECT_FALSE (view->performGraphAction (1299));
    view->setPatchDocument (nullptr, nullptr);
}

TEST_F (GraphViewCommandsTest, AddModuleFilterAcceptsEveryType)
{
    for (const std::string type : { "", "Gain", "anything at all" })
        EXPECT_TRUE (view->acceptsModuleType (type)) << type;
}

//==============================================================================
TEST (GraphViewToolbar, TableListsSevenButtonsByDescendingPriorityWithUndoAndRedoPinned)
{
    const auto& table = ui::GraphViewComponent::getToolbarButtonTable();
    struct Row { CommandAction action; int icon; std::uint32_t priority; bool pinned; };
    // The order matters as much as the content, because the layout's arrays are indexed by table
    // position. The two pinned buttons lead, and the priorities fall from 1000 to 100, so the
    // buttons at the end of the table are the first to give way.
    const Row expected[] = {
        { CommandAction::undo, 5, 1000, true }, { CommandAction::redo, 6, 900, true },
        { CommandAction::automationManager, 3, 400, false }, { CommandAction::save, 1, 300, false },
        { CommandAction::load, 0, 200, false }, { CommandAction::fitEditorToFrontPanel, 7, 150, false },
        { CommandAction::showBadges, 4, 100, false },
    };
    ASSERT_EQ (table.size(), std::size (expected));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].action, expected[i].action) << i;
        EXPECT_EQ (table[i].iconIndex, expected[i].icon) << i;
        EXPECT_EQ (table[i].priority, expected[i].priority) << i;
        EXPECT_EQ (table[i].pinned != 0, expected[i].pinned) << i;
    }
}

TEST (GraphViewToolbar, LayoutFillsTheRoomAndSendsTheRestBehindTheOverflowButton)
{
    struct Case
    {
        float startX, limit;
        std::vector<float> visibleX;   // by table position, -1 for a hidden button
        std::optional<float> overflowX;
        float rightEdge;
        const char* what;
    };
    // Buttons are 30 wide with gaps of 4, so n slots take 34n - 4. Between 0 and 100 three slots
    // fit (98, a fourth would need 132), so the overflow button follows the pinned two at 68. With
    // 132 a fourth slot fits exactly: one unpinned button at 68 and the overflow button at 102.
    // With 234 all seven buttons fit and the overflow button is not needed.
    const Case cases[] = {
        { 0, 100, { 0, 34, -1, -1, -1, -1, -1 }, 68.0f, 98, "three slots: two pinned and the overflow button" },
        { 10, 10, { 10, 44, -1, -1, -1, -1, -1 }, std::nullopt, 74, "no room: pinned still placed, no overflow button" },
        { 0, 60, { 0, 34, -1, -1, -1, -1, -1 }, std::nullopt, 64, "room for the pinned ones only" },
        { 0, 132, { 0, 34, 68, -1, -1, -1, -1 }, 102.0f, 132, "four slots: one unpinned shown" },
        { 0, 234, { 0, 34, 68, 102, 136, 170, 204 }, std::nullopt, 234, "exactly seven slots" },
        { 50, 20, { 50, 84, -1, -1, -1, -1, -1 }, std::nullopt, 114, "limit left of the start" },
    };
    // Pinned buttons are placed even past the limit: with a limit of 60 they end at 64, and from a
    // start of 10 with no room at 10 + 64 = 74. A limit left of the start, which makes the room
    // negative, gives the same result as no room.
    for (const auto& c : cases)
    {
        const auto layout = ui::GraphViewComponent::layoutToolbarButtons ({ c.startX, 3.0f }, c.limit, 40.0f);
        for (std::size_t i = 0; i < c.visibleX.size(); ++i)
        {
            const bool shown = c.visibleX[i] >= 0.0f;
            EXPECT_EQ (layout.visible[i], shown) << c.what << " #" << i;
            // A hidden button is marked as in the overflow even when no overflow button was
            // placed, so inOverflow says nothing about hasOverflow.
            EXPECT_EQ (layout.inOverflow[i], ! shown) << c.what << " #" << i;
            if (shown)
            {
                // A top of 25 puts the middle of a button 30 high at 40, the last argument of the
                // layout call.
                EXPECT_EQ (layout.buttons[i], juce::Rectangle<float> (c.visibleX[i], 25.0f, 30.0f, 30.0f)) << c.what << " #" << i;
            }
        }
        EXPECT_EQ (layout.hasOverflow, c.overflowX.has_value()) << c.what;
        if (c.overflowX.has_value())
        {
            EXPECT_EQ (layout.overflowButton, juce::Rectangle<float> (*c.overflowX, 25.0f, 30.0f, 30.0f)) << c.what;
        }
        EXPECT_FLOAT_EQ (layout.rightEdge, c.rightEdge) << c.what;
    }
}

//==============================================================================
TEST_F (GraphViewCommandsTest, SixteenIconsAreBuiltFromWhiteArtworkOnTheirViewBoxes)
{
    namespace presets = Quorvane::Nimbrel::Presets;
    const auto files = presets::interfaceResourceFileNames();
    // The first two names are not menu icons, so icon i is file 2 + i. The count is checked before
    // that offset is used as an index.
    ASSERT_EQ (files.size(), 2u + ui::GraphViewComponent::menuIconCount);
    for (int i = 0; i < ui::GraphViewComponent::menuIconCount; ++i)
    {
        const auto* icon = view->getMenuIcon (i);
        ASSERT_NE (icon, nullptr) << i;

        const auto bytes = presets::findInterfaceResource (presets::embeddedResourceName (files[static_cast<std::size_t> (2 + i)]).c_str());
        const auto svg = juce::parseXML (juce::String::fromUTF8 (bytes.data, bytes.sizeBytes));
        ASSERT_NE (svg, nullptr) << i;
        const int side = i == 8 ? 25 : (i == 14 ? 30 : 24);
        EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 " + juce::String (side) + " " + juce::String (side)) << i;
        const auto area = icon->getDrawableBounds();
        EXPECT_FALSE (area.isEmpty()) << i;
        // One unit of slack is allowed on each side: in a box of 24 the artwork may reach from -1
        // to 25.
        EXPECT_TRUE (juce::Rectangle<float> (-1.0f, -1.0f, side + 2.0f, side + 2.0f).contains (area)) << i << " " << area.toString();

        // Drawn over black, every lit pixel is grey or white: no colour leaks into the artwork.
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            icon->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        int lit = 0, coloured = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                lit += p.getBrightness() > 0.5f ? 1 : 0;
                // The channels are promoted to int, so a negative difference keeps its sign for
                // abs. Comparing red with blue and with green covers all three channels, and a
                // difference of up to 2 still passes as grey.
                coloured += std::abs (p.getRed() - p.getBlue()) > 2 || std::abs (p.getRed() - p.getGreen()) > 2 ? 1 : 0;
            }
        // Of the 2304 pixels more than 40 have to be lit; otherwise an icon that drew nothing
        // would pass the colour check below.
        EXPECT_GT (lit, 40) << i;
        EXPECT_EQ (coloured, 0) << i;
    }
    EXPECT_EQ (view->getMenuIcon (16), nullptr) << "the 17th slot is never filled";
    EXPECT_EQ (view->getMenuIcon (-1), nullptr);
}

//==============================================================================
TEST_F (GraphViewCommandsTest, RapidRepeatFiresOnTheFourthPressWithin900Ms)
{
    // The gap is measured from one press to the next, not from the first: the first row takes 2400
    // ms to fire. Firing resets the count, so the fifth press begins a new run. A gap that is too
    // long makes the late press number one: after the restart at 5901, the press at 8601 is the
    // fourth.
    struct Case { std::vector<juce::uint32> times; std::vector<bool> fired; const char* what; };
    // In the last row the millisecond counter passes zero. Unsigned 32-bit subtraction still gives
    // the true gap, 0x10 - 0xFFFFFFF0 = 32 ms, with 240 ms before and after it; comparing the raw
    // times instead would break the run.
    const Case cases[] = {
        { { 5000, 5800, 6600, 7400, 8200 }, { false, false, false, true, false }, "800 ms apart: once, not on the fifth" },
        { { 5000, 5900, 6800, 7700 }, { false, false, false, true }, "900 ms is still in a row" },
        { { 5000, 5901, 6801, 7701, 8601 }, { false, false, false, false, true }, "a 901 ms gap starts again" },
        { { 0xFFFFFF00u, 0xFFFFFFF0u, 0x00000010u, 0x00000100u }, { false, false, false, true }, "across the counter's wrap" },
    };
    for (const auto& c : cases)
    {
        // A new component for each case keeps presses left over from one row out of the next.
        ui::GraphViewComponent fresh (&graph);
        for (std::size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ (fresh.registerRapidRepeatAt (c.times[i]), c.fired[i]) << c.what << " press " << i;
    }
}

TEST_F (GraphViewCommandsTest, RapidRepeatAndEscapeShareOneCount)
{
    int mutes = 0;
    view->setPanicMuteHook ([&] (bool on) { mutes += on ? 1 : 0; });
    EXPECT_FALSE (view->registerRapidRepeatAt (10000));
    EXPECT_FALSE (view->registerRapidEscape (10100));
    EXPECT_FALSE (view->registerRapidRepeatAt (10200));
    EXPECT_EQ (view->getEscapeCount(), 3);
    // Three mixed presses 100 ms apart have brought the count to 3; this one fires, calls the mute
    // hook once with true and sets the count back to 0.
    EXPECT_TRUE (view->registerRapidEscape (10300)) << "the fourth press of either kind";
    EXPECT_EQ (mutes, 1);
    EXPECT_EQ (view->getEscapeCount(), 0);
}

} // namespace
} // namespace nimbrel::test
