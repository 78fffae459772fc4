// The canvas's message-thread side of the preset browser and the front panel, on a fake graph
// view without a window: opening the browser, loading with and without a confirmation, posted
// work dropped with the canvas, the panel's state after a replaced panel, and the copies of the
// channel meters that the frames read.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/io/AudioIoNodeProcessor.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;

// Counts indexing requests and otherwise does nothing: every snapshot is empty, so the browser
// opens without records and the tests hand their own records straight to the canvas.
struct CanvasTestIndex final : presets::PresetIndexSource
{
    void requestIndexing() override { ++indexingRequests; }
    void requestRescan() override {}
    presets::PresetIndexSnapshot getSnapshot() const override { return {}; }
    // Raised by requestIndexing alone; a rescan leaves it unchanged.
    int indexingRequests = 0;
};

// The id is what the tests look for in the host's loadedPresetIds. The kind defaults to Patch, the
// kind that has to ask before it replaces a changed structure.
presets::PresetRecord canvasRecord (std::string id, presets::PresetKind kind = presets::PresetKind::Patch)
{
    presets::PresetRecord r;
    r.id = std::move (id);
    r.kind = kind;
    r.resourceName = "x_d00iri";
    return r;
}

class ImGuiCanvasPresetAndPanelTest : public ComponentTest
{
protected:
    // The host gets its panel before the canvas is built on that host, so the canvas never sees a
    // host without one.
    void SetUp() override
    {
        ComponentTest::SetUp();
        host.frontPanel = &panel;
        canvas = std::make_unique<ui::ImGuiGraphCanvasComponent> (host);
    }

    // Runs what the canvas posted.
    void settle() { pumpFor (30); }

    // Members are destroyed in reverse order, so the canvas goes first, while the host it was
    // built on and the panel that host points to still exist. Keep the canvas declared last.
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    std::unique_ptr<ui::ImGuiGraphCanvasComponent> canvas;
};

TEST_F (ImGuiCanvasPresetAndPanelTest, OpeningTheBrowserEntersItThroughTheViewWithTheCanvasModel)
{
    auto index = std::make_shared<CanvasTestIndex>();
    canvas->setPresetIndex (index);
    // Set to something other than presetBrowser beforehand, so that the return mode checked below
    // can only be the mode the view was in when the browser opened.
    host.viewMode = ui::EditorViewMode::operate;
    canvas->openPresetBrowser();
    EXPECT_EQ (host.presetBrowserEntries, 0) << "posted";
    settle();
    EXPECT_EQ (host.presetBrowserEntries, 1);
    EXPECT_EQ (host.viewMode, ui::EditorViewMode::presetBrowser);
    EXPECT_EQ (host.getPresetBrowserReturnMode(), ui::EditorViewMode::operate);
    EXPECT_TRUE (canvas->getPresetBrowserView().open);
    EXPECT_TRUE (canvas->getPresetBrowserView().focusSearchRequested);
    EXPECT_GT (index->indexingRequests, 0);
}

TEST_F (ImGuiCanvasPresetAndPanelTest, ALoadOverAChangedStructureAsksFirstExceptForASubmodule)
{
    canvas->requestPresetBrowserLoad (canvasRecord ("plain"));
    settle();
    EXPECT_EQ (host.loadedPresetIds, (std::vector<std::string> { "plain" }));

    // From here a Patch record has to stop at the dialog. Nothing in this test answers it, so
    // "asked" never reaches loadedPresetIds.
    host.structurallyModified = true;
    canvas->requestPresetBrowserLoad (canvasRecord ("asked"));
    settle();
    EXPECT_TRUE (canvas->hasPendingDialog());
    EXPECT_EQ (host.loadedPresetIds.size(), 1u) << "nothing loads before the answer";

    // Requested while the dialog for "asked" is still pending; the list becomes "plain", "inner".
    canvas->requestPresetBrowserLoad (canvasRecord ("inner", presets::PresetKind::Submodule));
    settle();
    EXPECT_EQ (host.loadedPresetIds.back(), "inner") << "a submodule is inserted, the patch stays";

    // The modified flag is cleared together with the loader, so the missing load cannot be put
    // down to a confirmation. The count stays at the two earlier loads.
    host.hasPresetLoader = false;
    host.structurallyModified = false;
    canvas->requestPresetBrowserLoad (canvasRecord ("nowhere"));
    settle();
    EXPECT_EQ (host.loadedPresetIds.size(), 2u);
}

TEST_F (ImGuiCanvasPresetAndPanelTest, WorkPostedByACanvasThatIsGoneIsDropped)
{
    // Both requests are still queued when the canvas is destroyed; settle() then runs the queue
    // against the surviving host, which must show neither a load nor a browser entry.
    canvas->requestPresetBrowserLoad (canvasRecord ("late"));
    canvas->openPresetBrowser();
    canvas.reset();
    settle();
    EXPECT_TRUE (host.loadedPresetIds.empty());
    EXPECT_EQ (host.presetBrowserEntries, 0);
}

TEST_F (ImGuiCanvasPresetAndPanelTest, AReplacedPanelKeepsOnlyExistingSelectionsAndEndsAnOpenEdit)
{
    // "other" exists but is never selected, and "gone" is selected but has no item. The refresh
    // must therefore drop the one without adding the other.
    panel.items.resize (2);
    panel.items[0].id = "kept";
    panel.items[1].id = "other";
    auto& selection = canvas->getFrontPanelSelection();
    selection.selectFrontPanelItem ("kept", false);
    selection.selectFrontPanelItem ("gone", false);
    selection.dragMode = ui::FrontPanelSelection::move;
    // A widget of the inspector was activated: its edit is open.
    canvas->getFrontPanelEdit().begin (host, "name", "Rename Front Panel Control", true);
    // Without this check, the later expectation that the edit is closed would also pass if it had
    // never opened.
    ASSERT_TRUE (canvas->getFrontPanelEdit().isOpen());

    canvas->refreshFrontPanelCaches();
    EXPECT_FALSE (canvas->getFrontPanelEdit().isOpen()) << "its before belongs to the replaced panel";
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "kept" }));
    EXPECT_EQ (selection.primaryId, "kept");
    EXPECT_EQ (selection.dragMode, ui::FrontPanelSelection::noDrag);
}

TEST_F (ImGuiCanvasPresetAndPanelTest, FramesReadACopyOfTheChannelMetersThatOutlivesThePlan)
{
    lw::Graph graph;
    auto source = processors::createProcessor ("GainProcessor", &graph);
    auto output = processors::createProcessor ("AudioOutNodeProcessor", &graph);
    // The nodes join the graph before the search below, which finds their pins through graph.pins.
    for (auto& made : { source, output })
    {
        lw::initialiseNewNode (*made);
        graph.addNode (made);
    }
    lw::Uuid from, to;
    // The search does not stop at the first match, so with several audio pins the last one visited
    // wins; any output-to-input pair serves here.
    for (const auto& [id, pin] : graph.pins)
    {
        if (pin.node == source->id && pin.direction == lw::PinDirection::output && pin.kind == lw::PinKind::audio)
            from = id;
        if (pin.node == output->id && pin.direction == lw::PinDirection::input && pin.kind == lw::PinKind::audio)
            to = id;
    }
    ASSERT_TRUE (graph.connect (from, to).has_value());
    host.graph = &graph;

    host.channelMeters.outputs = { { 1.0f, 0 } };
    canvas->refreshFrontPanelMeterReadings();
    // Emptying the host's readings after the refresh means a collect that went back to the host
    // would find no channel, while the copy still gives one.
    host.channelMeters = {};   // the plan it came from is gone

    // Declared outside the block so the lock covers just the collecting and the checks run on a
    // local list.
    std::vector<ui::MeterChannelInfo> channels;
    {
        const juce::ScopedLock lock (host.getModelLock());
        channels = canvas->collectFrontPanelMeterChannels (ui::MeterChannelKind::output);
    }
    ASSERT_EQ (channels.size(), 1u);
    // Channels are numbered from one: the entry at index 0 of outputs is reported as channel 1.
    EXPECT_EQ (channels[0].channel, 1);
    EXPECT_NEAR (channels[0].level, 1.0f, 1.0e-4f);
}

} // namespace
} // namespace nimbrel::test
