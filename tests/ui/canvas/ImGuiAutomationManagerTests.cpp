// The automation manager window over a real graph with a nested submodule: which slots a filter
// shows, the assign combo's cut at 18 entries with Enter taking the first match, single
// assignments and removals without a rebuild, the confirmed bulk actions, and where a reopened
// window lands.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/ImGuiAutomationManager.h"

#include "TestNodes.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Returns the node cast to its concrete type; a registry result of another class would give a null
// pointer, which the callers use without checking. No slot is set here, so a test that needs one
// calls setAutomationSlot itself.
std::shared_ptr<np::AutomationProcessor> addManagerTestAutomation (lw::Graph& graph, const std::string& name)
{
    std::shared_ptr<lw::NodeProcessor> module = np::createProcessor ("AutomationProcessor", &graph);
    lw::initialiseNewNode (*module);
    module->name = name;
    graph.addNode (module);
    return std::dynamic_pointer_cast<np::AutomationProcessor> (module);
}

// The fixture stands in for the application around the manager. Calls the manager posts wait in
// posted, the confirmed action is kept in pendingConfirmation without being run, and failure texts
// collect in failures. frame() runs the posted calls itself; a test that calls the manager
// directly has to call runPosted() before it looks at a module.
class AutomationManagerTest : public ::testing::Test
{
protected:
    static constexpr int enterKey = 13;

    AutomationManagerTest()
    {
        // GetIO needs a current ImGui context; the members, imgui among them, are already built
        // when this body runs. The mapping makes pressKey (enterKey) arrive as ImGui's Enter.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = enterKey;
        submodule = np::createProcessor ("SubmoduleProcessor", &root);
        lw::initialiseNewNode (*submodule);
        submodule->name = "Group";
        root.addNode (submodule);
        manager.setPoster ([this] (std::function<void()> call) { posted.push_back (std::move (call)); });
    }

    // What the message thread does between frames: the calls the frames posted, in order.
    void runPosted()
    {
        // The queue is swapped out before the loop, so a call that posts another does not change
        // the vector being walked; the new call waits for the next runPosted().
        for (auto calls = std::exchange (posted, {}); auto& call : calls)
            call();
    }

    // The reference cast throws std::bad_cast if the registry made something other than a
    // submodule.
    lw::Graph& inner() { return dynamic_cast<np::SubmoduleProcessor&> (*submodule).innerGraph(); }

    // One frame with the window; confirmations are kept to be answered later.
    void frame()
    {
        imgui.frame ([&] (ImDrawList&)
        {
            // The titles accumulate, but a second confirmation replaces the stored action of the
            // first.
            manager.draw (&root,
                          [this] (const juce::String& title, const juce::String&, const juce::String&, const juce::String&,
                                  std::function<void()> action)
                          {
                              confirmationTitles.push_back (title);
                              pendingConfirmation = std::move (action);
                          },
                          {}, [this] (const juce::String& text) { failures.push_back (text); });
        });
        // Run after the frame has ended, so a change requested while drawing has reached its
        // module by the time frame() returns.
        runPosted();
    }

    // Pointer move, press and release get a frame each: ImGui compares input between frames, and a
    // press and release inside one frame would not be seen as a click.
    void clickAt (ImVec2 point)
    {
        imgui.setPointer (point);
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    // Returns slot numbers as the user reads them, one above the index: index 39 comes back as 40.
    std::vector<int> visibleSlots (const char* filter)
    {
        std::vector<int> slots;
        // slotMatchesFilter is given text that is already lower case, so the conversion is done
        // once for all slots.
        const auto lower = ui::automationSearchLower (filter);
        for (int slot = 0; slot < ui::automationSlotCount; ++slot)
            if (manager.slotMatchesFilter (slot, lower))
                slots.push_back (slot + 1);
        return slots;
    }

    // Members are destroyed in reverse order, so the root graph outlives the submodule and the
    // manager that work on it.
    lw::Graph root;
    std::shared_ptr<lw::NodeProcessor> submodule;
    // Declared before manager, which is constructed from it.
    GraphViewTheme theme;
    ui::ImGuiAutomationManager manager { theme };
    ImGuiHeadless imgui { { 1000.0f, 800.0f } };
    std::vector<juce::String> confirmationTitles;
    std::function<void()> pendingConfirmation;
    std::vector<juce::String> failures;
    std::vector<std::function<void()>> posted;
};

// Counts the graph events its graph sends.
struct CountingGraphListener : lw::Graph::Listener
{
    // Counts each event whatever its kind; the tests only compare the count before and after.
    void onGraphChanged (const lw::GraphEvent&) override { ++events; }
    int events = 0;
};

TEST_F (AutomationManagerTest, AFilterShowsSlotsByNumberNameOrAssignedControl)
{
    auto knob = addManagerTestAutomation (inner(), "Knob12");
    // Slots are stored from zero, so 39 is the slot shown as 40.
    knob->setAutomationSlot (39);
    addManagerTestAutomation (root, "Loose");
    ASSERT_TRUE (manager.show (&root));
    // One row for each of the two controls; the submodule holding the first gets none.
    ASSERT_EQ (manager.getRows().size(), 2u);
    EXPECT_EQ (manager.getRows()[0].label, "Automation  -  Group / Knob12") << "the nested control, under its submodule's name";

    std::vector<int> firstNine;
    for (int i = 1; i <= 9; ++i)
        firstNine.push_back (i);
    std::vector<int> all;
    for (int i = 1; i <= 64; ++i)
        all.push_back (i);

    // Slot 12 matches by its number, slot 40 through the name Knob12 of its control.
    EXPECT_EQ (visibleSlots ("12"), (std::vector<int> { 12, 40 }));
    // Slots 1 to 9 and no others, as with numbers padded to three digits: 009 contains 00 after
    // the space, 010 does not.
    EXPECT_EQ (visibleSlots ("auto 00"), firstNine);
    // Mixed case and a match that spans the submodule's name and the control's.
    EXPECT_EQ (visibleSlots ("GROUP / knob"), (std::vector<int> { 40 }));
    EXPECT_EQ (visibleSlots ("loose"), (std::vector<int> {})) << "an unassigned control shows no slot";
    EXPECT_EQ (visibleSlots (""), all);
    // One past the last slot, and no name here contains it.
    EXPECT_EQ (visibleSlots ("65"), (std::vector<int> {}));
}

TEST_F (AutomationManagerTest, TheAssignComboShowsEighteenAndEnterTakesTheFirstOfAll)
{
    // Names are made in falling order, Ctl24 first and Ctl00 last, so finding Ctl00 in row 0 later
    // proves the rows are sorted and not in insertion order.
    for (int i = 0; i < 25; ++i)
        addManagerTestAutomation (root, fmt::format ("Ctl{:02d}", 24 - i));
    ASSERT_TRUE (manager.show (&root));
    frame();
    frame();

    const auto combo = manager.getSlotComboRect (0);
    ASSERT_TRUE (combo.hasArea()) << "slot 1's combo is drawn";
    clickAt ({ combo.x + combo.width * 0.5f, combo.y + combo.height * 0.5f });
    // One more frame so the opened popup is drawn before its report is read.
    frame();
    const auto report = manager.getAssignComboReport();
    EXPECT_EQ (report.slot, 0);
    EXPECT_EQ (report.shown, 18u);
    // 25 controls less the 18 shown.
    EXPECT_EQ (report.more, 7);

    // The search field has the focus as the popup opens: Enter assigns the first match in row
    // order, which is the lowest name.
    imgui.input().pressKey (enterKey);
    // This frame sees the key go down and the next sees it released. frame() also runs the posted
    // assignment, so the control holds its slot below without a separate runPosted().
    frame();
    imgui.input().releaseKey (enterKey);
    frame();
    const auto& rows = manager.getRows();
    ASSERT_EQ (rows.size(), 25u);
    EXPECT_EQ (rows[0].label, "Automation  -  Ctl00");
    EXPECT_EQ (rows[0].slot, 0);
    EXPECT_EQ (rows[0].source->getAutomationSlot(), 0) << "the control itself holds the slot";
    EXPECT_EQ (manager.getAssignComboReport().slot, -1) << "the popup closed";
}

TEST_F (AutomationManagerTest, SingleChangesUpdateTheRowInPlaceAndMoveAControlBetweenSlots)
{
    auto a = addManagerTestAutomation (root, "A");
    ASSERT_TRUE (manager.show (&root));
    // The address is compared at the end to show that the changes edited this row where it stands.
    const auto* rowBefore = &manager.getRows()[0];

    EXPECT_TRUE (manager.assignRowToSlot (0, 5));
    EXPECT_TRUE (manager.assignRowToSlot (0, 9)) << "a control holds one slot: it moves";
    // Both assignments are queued by now and run in order, 5 and then 9, so the control ends on 9.
    runPosted();
    EXPECT_EQ (a->getAutomationSlot(), 9);
    EXPECT_EQ (manager.getRows()[0].slot, 9);

    EXPECT_TRUE (manager.removeRowFromSlot (0));
    runPosted();
    EXPECT_FALSE (a->getAutomationSlot().has_value());
    EXPECT_FALSE (manager.getRows()[0].slot.has_value());
    EXPECT_EQ (&manager.getRows()[0], rowBefore) << "no rebuild";

    // Slot indices run from 0 to 63, so 64 and -1 fall just outside either end; row 7 does not
    // exist, as the list has one row.
    EXPECT_FALSE (manager.assignRowToSlot (0, 64));
    EXPECT_FALSE (manager.assignRowToSlot (0, -1));
    EXPECT_FALSE (manager.assignRowToSlot (7, 1));
    EXPECT_FALSE (manager.removeRowFromSlot (7));
    EXPECT_FALSE (a->getAutomationSlot().has_value()) << "out-of-range requests change nothing";
}

TEST_F (AutomationManagerTest, ASingleChangeReachesTheGraphsListenersOnlyThroughThePostedCall)
{
    auto a = addManagerTestAutomation (root, "A");
    ASSERT_TRUE (manager.show (&root));
    CountingGraphListener listener;
    root.addListener (&listener);

    // Runs one change and checks both sides of the posted call: before it the module still has
    // slotBefore and no event was sent, after it the module has slotAfter and the listener has
    // heard. Assigning slot 3 reads nullopt first, then 3.
    const auto postsAnd = [&] (auto change, std::optional<std::int32_t> slotBefore, std::optional<std::int32_t> slotAfter)
    {
        listener.events = 0;
        EXPECT_TRUE (change());
        EXPECT_EQ (listener.events, 0) << "the frame tells no listener itself";
        EXPECT_EQ (a->getAutomationSlot(), slotBefore) << "the module changes on the message thread";
        EXPECT_EQ (posted.size(), 1u);
        runPosted();
        EXPECT_GT (listener.events, 0);
        EXPECT_EQ (a->getAutomationSlot(), slotAfter);
    };
    postsAnd ([&] { return manager.assignRowToSlot (0, 3); }, std::nullopt, 3);
    // Relies on the assignment above having been run, since it expects to start from slot 3.
    postsAnd ([&] { return manager.removeRowFromSlot (0); }, 3, std::nullopt);

    // A module removed before the call arrives is left alone.
    manager.assignRowToSlot (0, 4);
    // The id is copied first because the pointer is null after the reset.
    const auto removed = a->id;
    // Gives up the test's own reference, so the test does not keep the removed module alive.
    a.reset();
    root.removeNode (removed);
    manager.close();
    ASSERT_TRUE (manager.show (&root));
    // Taken after the removal, whose own events must not count against the posted call.
    const auto eventsBefore = listener.events;
    runPosted();
    EXPECT_EQ (listener.events, eventsBefore);
    // The listener lives on this test's stack while root belongs to the fixture and outlives it,
    // so it has to be unregistered here.
    root.removeListener (&listener);
}

TEST_F (AutomationManagerTest, BulkActionsWaitForTheConfirmationAndActOnTheControlsListedAtTheClick)
{
    auto first = addManagerTestAutomation (root, "First");
    auto second = addManagerTestAutomation (inner(), "Second");
    first->setAutomationSlot (0);
    ASSERT_TRUE (manager.show (&root));
    frame();

    // The list is taken now and handed over later, as a confirmed action would do with the
    // controls present at the click.
    const auto autoAssign = manager.collectControlNodes();
    ASSERT_EQ (autoAssign.size(), 2u);

    // Added after the click: not in the captured list.
    auto late = addManagerTestAutomation (root, "Late");
    // First keeps index 0, so Second gets the next free one, 1. There is no runPosted() here:
    // unlike the single changes, the bulk calls have altered the modules when they return.
    EXPECT_TRUE (manager.autoAssignAutomationSlots (autoAssign));
    EXPECT_EQ (first->getAutomationSlot(), 0) << "existing assignments stay";
    EXPECT_EQ (second->getAutomationSlot(), 1);
    EXPECT_FALSE (late->getAutomationSlot().has_value());
    EXPECT_EQ (manager.getRows().size(), 3u) << "the list is read again afterwards";

    // Collected afresh, so this list includes Late as well.
    EXPECT_TRUE (manager.clearAutomationAssignments (manager.collectControlNodes()));
    for (const auto& row : manager.getRows())
        EXPECT_FALSE (row.slot.has_value()) << row.label;
}

TEST_F (AutomationManagerTest, AReopenedWindowIsHeldInsideTheWorkArea)
{
    ASSERT_TRUE (manager.show (&root));
    frame();
    frame();
    // ImGui knows the window by name only once it has been drawn, hence the frames before this.
    auto* window = ImGui::FindWindowByName (ui::ImGuiAutomationManager::windowId);
    ASSERT_NE (window, nullptr);
    EXPECT_NEAR (window->Pos.x + window->Size.x * 0.5f, 500.0f, 1.0f) << "first shown centred";
    EXPECT_FLOAT_EQ (window->Size.x, 520.0f);

    // Mostly outside the 1000 by 800 area: the right edge would be at 900 + 520 = 1420 and the top
    // 200 above it.
    ImGui::SetWindowPos (ui::ImGuiAutomationManager::windowId, { 900.0f, -200.0f });
    frame();
    manager.close();
    // A frame without the window, so ImGui sees it go before it appears again.
    frame();
    EXPECT_FALSE (manager.isWindowVisible());

    ASSERT_TRUE (manager.show (&root));
    frame();
    frame();
    window = ImGui::FindWindowByName (ui::ImGuiAutomationManager::windowId);
    // Pulled back to x = 472, which leaves a margin of 8 at the right edge; y is raised to the
    // same margin at the top.
    EXPECT_FLOAT_EQ (window->Pos.x, 1000.0f - 520.0f - 8.0f);
    EXPECT_FLOAT_EQ (window->Pos.y, 8.0f);
}

TEST_F (AutomationManagerTest, ThousandsOfNestedControlsAreListedAndTheComboStaysBounded)
{
    // Five levels of submodules, four hundred controls at each (building the graph is what takes
    // the time here), slots out of range on some.
    auto* graph = &root;
    // Each pass fills the current graph, adds a submodule to it and steps inside, so the next 400
    // controls lie one level deeper. The submodule made in the last pass stays empty.
    for (int level = 0; level < 5; ++level)
    {
        for (int i = 0; i < 400; ++i)
        {
            auto control = addManagerTestAutomation (*graph, fmt::format ("L{}C{:04d}", level, i));
            // Controls 0, 100, 200 and 300 of each level get 1000 to 1300, far above the last
            // index 63.
            if (i % 100 == 0)
                control->setAutomationSlot (1000 + i);
        }
        std::shared_ptr<lw::NodeProcessor> nested = np::createProcessor ("SubmoduleProcessor", graph);
        lw::initialiseNewNode (*nested);
        nested->name = fmt::format ("Level{}", level + 1);
        graph->addNode (nested);
        // The pointer stays usable after nested goes out of scope because the parent graph holds
        // the node.
        graph = &dynamic_cast<np::SubmoduleProcessor&> (*nested).innerGraph();
    }

    ASSERT_TRUE (manager.show (&root));
    const auto& rows = manager.getRows();
    // 5 levels of 400 controls; the submodules, the fixture's empty Group included, add no rows.
    ASSERT_EQ (rows.size(), 2000u);
    for (const auto& row : rows)
    {
        // A row may have no slot, but one that has a slot must stay within the last index,
        // whatever its module stores.
        if (row.slot.has_value())
        {
            EXPECT_LE (*row.slot, 63) << row.label;
        }
    }

    frame();
    frame();
    const auto combo = manager.getSlotComboRect (0);
    ASSERT_TRUE (combo.hasArea());
    clickAt ({ combo.x + combo.width * 0.5f, combo.y + combo.height * 0.5f });
    frame();
    EXPECT_EQ (manager.getAssignComboReport().shown, 18u);
    // The count of matches left out covers the whole list, 1982 here, although only 18 entries are
    // drawn.
    EXPECT_EQ (manager.getAssignComboReport().more, 2000 - 18);
}

TEST_F (AutomationManagerTest, WithoutAGraphEverythingReadsZero)
{
    // Showing without a graph still succeeds; the list is just empty.
    ASSERT_TRUE (manager.show (nullptr));
    EXPECT_TRUE (manager.getRows().empty());
    EXPECT_TRUE (manager.collectControlNodes().empty());
    EXPECT_EQ (manager.matchingRows ("").size(), 0u);
    EXPECT_TRUE (failures.empty());
}

} // namespace
} // namespace nimbrel::test
