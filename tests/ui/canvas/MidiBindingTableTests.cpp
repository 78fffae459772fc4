// The MIDI binding table drawn in a bare ImGui window: Learn and Stop between rows, Clear only
// when bound and keeping channel and controller, the filter through the shown label, and rows
// without a processor left out.

#include "canvas/ImGuiHeadless.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/MidiBindingTable.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Two rows with real knobs, drawn by the table itself. Tests click where the last report says the
// buttons are, and every frame() ends by running what the frame posted, so a click's effect is in
// place when click() returns.
class MidiBindingTableTest : public ::testing::Test
{
protected:
    MidiBindingTableTest()
    {
        // The first row's label and search key differ in the separator and in case, which lets a
        // filter test tell which of the two texts matched.
        for (const auto& [label, key] : { std::pair { "Cutoff  -  Filter/Knob", "cutoff filter/knob" },
                                          std::pair { "Drive", "drive" } })
        {
            auto made = processors::createProcessor ("MacroKnobProcessor", &graph);
            lw::initialiseNewNode (*made);
            graph.addNode (made);
            ui::AutomationControlRow row;
            row.node = made;
            row.processor = dynamic_cast<processors::HostAutomationSourceProcessor*> (made.get());
            row.label = label;
            row.searchKey = key;
            rows.push_back (std::move (row));
        }
        session.onStart = [this] (int channel) { events.push_back ("start " + std::to_string (channel)); };
        session.onStop = [this] { events.push_back ("stop"); };
        session.onPoll = [this] { return std::exchange (pending, std::nullopt); };
        // The session and the table post into the same queue. The poster is declared last but is
        // already set here, because member initialisers run before the constructor's body.
        session.post = post;
    }

    // A frame, then what the message thread does before the next: the calls the frame posted.
    ui::MidiBindingTableReport frame()
    {
        ui::MidiBindingTableReport report;
        imgui.frame ([&] (ImDrawList&) { report = ui::drawMidiBindingTable (rows, filter, session, post); });
        runPosted();
        return report;
    }

    void runPosted()
    {
        for (auto calls = std::exchange (posted, {}); auto& call : calls)
            call();
    }

    // ImGui works out a click from the button's state over several frames, so hovering, pressing
    // and releasing each get a frame of their own. Pressing and releasing before a single frame
    // could go unnoticed.
    void click (const ui::CanvasRect& r)
    {
        imgui.setPointer ({ r.x + r.width * 0.5f, r.y + r.height * 0.5f });
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    ui::MidiBindingValues bindingOf (std::size_t row) const { return ui::shownMidiBinding (*rows[row].processor); }

    ImGuiHeadless imgui { { 900.0f, 400.0f } };
    lw::Graph graph;
    std::vector<ui::AutomationControlRow> rows;
    std::string filter;
    ui::MidiLearnSession session;
    std::vector<std::string> events;
    std::optional<ui::MidiLearnMessage> pending;
    std::vector<std::function<void()>> posted;
    ui::MessageThreadPoster post = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
};

TEST_F (MidiBindingTableTest, LearnOnAnotherRowStopsTheFirstAndArmsWithTheStoredChannel)
{
    // Channel 5 is stored only on the second row, so "start 5" below can come from no other row.
    ui::storeMidiBinding (*rows[1].processor, { 1, 5, 20 });
    auto report = frame();
    ASSERT_EQ (report.rows.size(), 2u);

    click (report.rows[0].learnButton);
    EXPECT_TRUE (session.isLearning (rows[0].node.get()));
    click (report.rows[1].learnButton);
    EXPECT_TRUE (session.isLearning (rows[1].node.get()));
    EXPECT_EQ (events, (std::vector<std::string> { "start 0", "stop", "start 5" }));

    // The learned controller message binds the row, channel kept.
    pending = ui::MidiLearnMessage { 1, 74 };
    // The test polls by itself, so taking the capture does not depend on drawing a frame. The
    // binding follows with runPosted.
    session.poll();
    runPosted();
    EXPECT_FALSE (session.isLearning());
    EXPECT_EQ (bindingOf (1), (ui::MidiBindingValues { 1, 5, 74 }));

    // Stop on the learning row.
    click (report.rows[0].learnButton);
    click (report.rows[0].learnButton);
    EXPECT_FALSE (session.isLearning());
    EXPECT_EQ (events.back(), "stop");
}

TEST_F (MidiBindingTableTest, ClearIsOnlyForABoundRowAndKeepsChannelAndController)
{
    auto report = frame();
    EXPECT_FALSE (report.rows[0].clearEnabled);
    // The knob has type 0, so Clear is drawn disabled and a click on it must do nothing.
    click (report.rows[0].clearButton);
    EXPECT_EQ (bindingOf (0).type, 0);

    ui::storeMidiBinding (*rows[0].processor, { 2, 7, 33 });
    // A report describes one frame only. Without drawing again, clearEnabled would still show the
    // state before the binding was stored.
    report = frame();
    EXPECT_TRUE (report.rows[0].clearEnabled);

    // Clearing the row that learns also ends the learn.
    click (report.rows[0].learnButton);
    ASSERT_TRUE (session.isLearning());
    click (report.rows[0].clearButton);
    EXPECT_FALSE (session.isLearning());
    EXPECT_EQ (bindingOf (0), (ui::MidiBindingValues { 0, 7, 33 }));
}

TEST_F (MidiBindingTableTest, AnEditReachesTheGraphsListenersOnlyThroughThePostedCall)
{
    // Counts what the graph tells its listeners, which shows when an edit takes effect and not
    // only that it does.
    struct CountingListener : lw::Graph::Listener
    {
        void onGraphChanged (const lw::GraphEvent&) override { ++events; }
        int events = 0;
    } listener;

    ui::storeMidiBinding (*rows[0].processor, { 1, 4, 20 });
    const auto report = frame();
    graph.addListener (&listener);

    // The click's frame, drawn without the message thread's turn after it.
    imgui.setPointer ({ report.rows[0].clearButton.x + 2.0f, report.rows[0].clearButton.y + 2.0f });
    frame();
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    // Drawn through imgui directly because frame() would run the posted calls at once. This way
    // the clear stays in the queue, the knob still has type 1, and the listener has heard nothing.
    imgui.frame ([&] (ImDrawList&) { ui::drawMidiBindingTable (rows, filter, session, post); });
    EXPECT_EQ (listener.events, 0) << "the frame tells no listener itself";
    EXPECT_EQ (bindingOf (0).type, 1);
    ASSERT_EQ (posted.size(), 1u);

    runPosted();
    EXPECT_GT (listener.events, 0);
    EXPECT_EQ (bindingOf (0), (ui::MidiBindingValues { 0, 4, 20 }));
    // The listener is local to this test while the graph belongs to the fixture and outlives it,
    // so it has to be taken off before the body ends.
    graph.removeListener (&listener);
}

TEST_F (MidiBindingTableTest, TheFilterMatchesTheShownLabelAndRowsWithoutAProcessorAreLeftOut)
{
    filter = "Cutoff  -  F";   // only the shown label has the separator
    auto report = frame();
    ASSERT_EQ (report.rows.size(), 1u);
    EXPECT_EQ (report.rows[0].index, 0u);

    filter = "drive";
    report = frame();
    ASSERT_EQ (report.rows.size(), 1u);
    // The index is the row's place in rows, not among the rows shown: the only row left by the
    // filter still reports 1.
    EXPECT_EQ (report.rows[0].index, 1u);

    filter.clear();
    // The node stays in the row, so the missing processor alone has to be enough to leave it out.
    rows[0].processor = nullptr;
    report = frame();
    ASSERT_EQ (report.rows.size(), 1u);
    EXPECT_EQ (report.rows[0].index, 1u);
}

} // namespace
