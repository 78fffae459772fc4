// The canvas's preset browser in the editor window, on a real display: opened on the factory
// library, the Down key (a real key press) loads one factory patch after the other, each one
// reaches the processor, and a test signal comes out of it differently; right after Ctrl+P the
// keys step through the list from the search field; the notice about a patch whose file is gone
// shows over the browser. Snapshots to look at.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/canvas/CanvasFrameRules.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/PresetBrowserRules.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class ImGuiCanvasPresetBrowserWindowTest : public EditorTest
{
protected:
    ImGuiCanvasPresetBrowserWindowTest() { requireTestDisplay(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    juce::String loadedTitle() const
    {
        const std::scoped_lock lock (processor->getStateMutex());
        return processor->getPatchDocument().metadata.title;
    }

    // A short sine burst and then silence through the running plan; both output channels.
    std::vector<float> renderTestSignal()
    {
        constexpr int blockSize = 256, blocks = 80;
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            if (block < 4)
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < blockSize; ++n)
                        buffer.setSample (c, n, 0.5f * std::sin (0.05f * static_cast<float> (block * blockSize + n)));
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
        }
        return out;
    }

    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    // The editor window with the canvas, shown, switched to the preset browser; null (with the
    // failure reported) when the canvas never drew. `submissionObserver` as for showCanvas.
    ui::ImGuiGraphCanvasComponent* showPresetBrowser (std::function<void()> submissionObserver = {})
    {
        auto* canvas = showCanvas (std::move (submissionObserver));
        if (canvas == nullptr)
            return nullptr;

        auto& graphView = view();
        graphView.showPresetBrowser();
        if (! pumpUntil ([&] { return graphView.getViewMode() == ui::EditorViewMode::presetBrowser; }, 5000))
        {
            ADD_FAILURE() << "the preset browser did not open";
            return nullptr;
        }
        return canvas;
    }

    // The editor window with the canvas, shown; null (with the failure reported) when the canvas
    // never drew.
    // The canvas's submission observer, when given, is installed before the window is shown: the
    // render thread calls it from the first frame on, and installed later it raced that thread.
    ui::ImGuiGraphCanvasComponent* showCanvas (std::function<void()> submissionObserver = {})
    {
        processor->prepareToPlay (48000.0, 256);
        auto& editorWindow = openEditor();
        editorWindow.setSize (1000, 640);
        auto& graphView = view();
        graphView.setUseGpuRenderer (true);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (graphView.getCanvas());
        if (canvas != nullptr && submissionObserver)
        {
            EXPECT_FALSE (canvas->isContextAttached()) << "the observer is installed before the render thread starts";
            canvas->setSubmissionObserver (std::move (submissionObserver));
        }
        shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 40, 40, 1000, 640 });
        if (canvas == nullptr
            || ! pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000))
        {
            ADD_FAILURE() << "the canvas did not draw";
            return nullptr;
        }
        return canvas;
    }

    // Double clicks a patch row in view, the first from `firstRow` on that is not the loaded patch,
    // with the real pointer; expects it loaded and the browser left.
    void expectADoubleClickLoadsARow (ui::ImGuiGraphCanvasComponent& canvas, std::size_t firstRow, const juce::String& snapshotName);

    std::unique_ptr<TestWindow> shown;
};

TEST_F (ImGuiCanvasPresetBrowserWindowTest, TheDownKeyLoadsTheNextFactoryPatchWhichSoundsDifferent)
{
    auto* canvas = showPresetBrowser();
    ASSERT_NE (canvas, nullptr);
    auto& graphView = view();
    std::vector<ui::CanvasRect> rows;
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto* model = canvas->getPresetBrowserModel();
        rows = canvas->getPresetBrowserView().rowRects;
        return model != nullptr && ! model->indexBusy() && rows.size() > 10;
    }, 30000));
    saveSnapshot (capture (*canvas), "canvas-preset-browser-factory");

    // The pointer rests on the list, the canvas has the keyboard.
    ASSERT_TRUE (xdo::moveTo (*canvas, { juce::roundToInt (rows[2].x + 30.0f), juce::roundToInt (rows[2].y + 4.0f) }));
    canvas->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->hasKeyboardFocus (false); }, 5000));

    std::vector<juce::String> titles;
    std::vector<std::vector<float>> outputs;
    for (int step = 0; step < 2; ++step)
    {
        const auto before = loadedTitle();
        const auto buildsBefore = processor->getGraphCompiler().planBuilds();
        ASSERT_TRUE (xdo::key ("Down"));
        std::string selected;
        ASSERT_TRUE (pumpUntil ([&] {
            const juce::ScopedLock lock (graphView.getModelLock());
            selected = canvas->getPresetBrowserModel()->selectedPresetId().value_or ("");
            return ! selected.empty() && loadedTitle() != before;
        }, 20000)) << "step " << step;
        ASSERT_TRUE (waitForPlan (*processor, buildsBefore, 256)) << "step " << step;
        titles.push_back (loadedTitle());
        outputs.push_back (renderTestSignal());
        saveSnapshot (capture (*canvas), "canvas-preset-browser-step-" + juce::String (step));
        EXPECT_EQ (graphView.getViewMode(), ui::EditorViewMode::presetBrowser) << "stepping stays in the browser";
    }

    EXPECT_NE (titles[0], titles[1]);
    double difference = 0.0, energy = 0.0;
    for (std::size_t n = 0; n < outputs[1].size(); ++n)
    {
        difference += std::abs (outputs[1][n] - outputs[0][n]);
        energy += std::abs (outputs[1][n]);
    }
    EXPECT_GT (energy, 1.0) << titles[1] << " makes a sound";
    EXPECT_GT (difference, 1.0) << titles[0] << " and " << titles[1] << " sound different";
}

// Ctrl+P opens the browser with the keys in its search field; Down then loads the next preset at
// once, with the pointer nowhere near the list and no row clicked (real keys).
TEST_F (ImGuiCanvasPresetBrowserWindowTest, RightAfterCtrlPTheDownKeyStepsThroughTheList)
{
    auto* canvas = showCanvas();
    ASSERT_NE (canvas, nullptr);
    auto& graphView = view();
    // A click on the graph's empty lower left gives the window the keys; then the pointer goes to
    // the top bar, well away from where the list will be.
    ASSERT_TRUE (xdo::moveTo (*canvas, { 40, canvas->getHeight() - 60 }));
    ASSERT_TRUE (xdo::click());
    canvas->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->hasKeyboardFocus (false); }, 5000));
    ASSERT_TRUE (xdo::moveTo (*canvas, { canvas->getWidth() / 2, 12 }));
    const auto drawn = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 3; }, 10000));

    ASSERT_TRUE (xdo::key ("ctrl+p"));
    ASSERT_TRUE (pumpUntil ([&] { return graphView.getViewMode() == ui::EditorViewMode::presetBrowser; }, 10000));
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto* model = canvas->getPresetBrowserModel();
        const auto& browser = canvas->getPresetBrowserView();
        return model != nullptr && ! model->indexBusy() && browser.rowRects.size() > 10 && browser.searchFieldHasKeys;
    }, 30000)) << "the search field has the keys";

    const auto before = loadedTitle();
    ASSERT_TRUE (xdo::key ("Down"));
    EXPECT_TRUE (pumpUntil ([&] { return loadedTitle() != before; }, 20000)) << "Down loaded nothing";
    EXPECT_EQ (graphView.getViewMode(), ui::EditorViewMode::presetBrowser);
    saveSnapshot (capture (*canvas), "canvas-preset-browser-after-ctrl-p-down");
}

// The dock's search field has the keys when the editor opens in the Edit Graph view: Ctrl+P opens
// the preset browser from there too (real keys).
TEST_F (ImGuiCanvasPresetBrowserWindowTest, CtrlPOpensTheBrowserFromTheDocksSearchField)
{
    auto* canvas = showCanvas();
    ASSERT_NE (canvas, nullptr);
    auto& graphView = view();
    ASSERT_EQ (graphView.getViewMode(), ui::EditorViewMode::editGraph);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getOverlayWindowRects().moduleDock.hasArea(); }, 10000)) << "the dock is shown";
    const auto dock = canvas->getOverlayWindowRects().moduleDock;
    // The search field, under the dock's title.
    ASSERT_TRUE (xdo::moveTo (*canvas, { static_cast<int> (dock.x + 100.0f), static_cast<int> (dock.y + 40.0f) }));
    ASSERT_TRUE (xdo::click());
    canvas->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->hasKeyboardFocus (false); }, 5000));
    const auto drawn = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 3; }, 10000));
    saveSnapshot (capture (*canvas), "canvas-dock-search-before-ctrl-p");

    ASSERT_TRUE (xdo::key ("ctrl+p"));
    EXPECT_TRUE (pumpUntil ([&] { return graphView.getViewMode() == ui::EditorViewMode::presetBrowser; }, 10000));
}

// Under "All" the factory library lists each preset once: the featured ones keep their Welcome
// copies only under Welcome.
TEST_F (ImGuiCanvasPresetBrowserWindowTest, AllListsEachFactoryPresetOnce)
{
    auto* canvas = showPresetBrowser();
    ASSERT_NE (canvas, nullptr);
    auto& graphView = view();
    std::vector<std::string> ids;
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto* model = canvas->getPresetBrowserModel();
        if (model == nullptr || model->indexBusy())
            return false;
        ids.clear();
        for (const auto position : model->visibleIndices())
            ids.push_back (model->presets()[position].id);
        return ids.size() > 10;
    }, 30000));
    saveSnapshot (capture (*canvas), "canvas-preset-browser-all");

    std::set<std::string> uniqueIds;
    for (const auto& id : ids)
    {
        EXPECT_FALSE (id.starts_with ("welcome:")) << id;
        EXPECT_TRUE (uniqueIds.insert (id).second) << id << " is listed twice";
    }
}

// A double click on a patch row (the real pointer's, two presses 120 ms apart) loads that patch
// and leaves the browser for the view it was opened from.
TEST_F (ImGuiCanvasPresetBrowserWindowTest, ADoubleClickOnAPatchRowLoadsItAndLeavesTheBrowser)
{
    auto* canvas = showPresetBrowser();
    ASSERT_NE (canvas, nullptr);
    expectADoubleClickLoadsARow (*canvas, 3, "canvas-preset-browser-double-click");
}

// The same with every frame held to 300 ms, as on a loaded machine: the pointer's arrival and
// both clicks can fall between two frames.
TEST_F (ImGuiCanvasPresetBrowserWindowTest, ADoubleClickOnAPatchRowLoadsItWhenFramesAreSlow)
{
    auto* canvas = showPresetBrowser ([] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); });
    ASSERT_NE (canvas, nullptr);
    // Another patch than the test above loads: a patch loaded once in the process and again by
    // a later editor's browser did not load again.
    expectADoubleClickLoadsARow (*canvas, 6, "canvas-preset-browser-double-click-slow-frames");
}

// The notice the browser gives for a patch whose file has gone is drawn over the browser, in the
// theme's overlay colours, not under the browser's own panel (where it was a dark smudge on dark).
TEST_F (ImGuiCanvasPresetBrowserWindowTest, TheNoticeAboutAPatchWhoseFileIsGoneShowsOverTheBrowser)
{
    auto* canvas = showPresetBrowser();
    ASSERT_NE (canvas, nullptr);
    const auto area = view().computeLayoutRegions().graphArea.toNearestInt();
    const auto before = capture (*canvas);

    Quorvane::Nimbrel::Presets::PresetRecord gone;
    gone.title = "Gone";
    gone.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never-there.d00iri");
    canvas->showStatusToast (juce::String::fromUTF8 (ui::presetBrowserCannotLoadText (gone).c_str()),
                             juce::Time::getMillisecondCounter() + 20000, ui::toastDefaultScale);
    const auto drawn = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 3; }, 20000));
    const auto after = capture (*canvas);
    saveSnapshot (after, "canvas-preset-browser-gone-file-notice");

    // The middle of the notice's text line, at the top of the graph area.
    const juce::Rectangle<int> textBand { area.getCentreX() - 80, area.getY() + 16, 160, 14 };
    EXPECT_GT (countDifferentPixels (before.getClippedImage (textBand), after.getClippedImage (textBand), 40), 200)
        << "the notice shows over the browser";
    const auto palette = ui::CanvasPalette::fromTheme (view().getTheme());
    EXPECT_GT (countPixelsNear (after, textBand, juce::Colour (palette.overlayText.argb), 60), 40) << "its text in the overlay colour";
}

void ImGuiCanvasPresetBrowserWindowTest::expectADoubleClickLoadsARow (ui::ImGuiGraphCanvasComponent& shownCanvas, std::size_t firstRow,
                                                                      const juce::String& snapshotName)
{
    auto* canvas = &shownCanvas;
    auto& graphView = view();
    std::vector<ui::CanvasRect> rows;
    std::vector<std::size_t> positions;   // each laid-out row's place in the visible list
    std::vector<std::string> titles;
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto* model = canvas->getPresetBrowserModel();
        if (model == nullptr || model->indexBusy())
            return false;
        rows = canvas->getPresetBrowserView().rowRects;
        positions = canvas->getPresetBrowserView().rowListPositions;
        titles.clear();
        for (const auto position : model->visibleIndices())
            titles.push_back (model->presets()[position].title);
        return rows.size() > 10 && positions.size() == rows.size();
    }, 30000));

    // A row in view that is not the patch loaded now.
    const auto titleOfRow = [&] (std::size_t row) { return juce::String (titles.at (positions[row])); };
    std::size_t row = firstRow;
    while (row < rows.size() && titleOfRow (row) == loadedTitle())
        ++row;
    ASSERT_LT (row, rows.size());
    const auto chosenTitle = titleOfRow (row);
    canvas->grabKeyboardFocus();
    // From elsewhere, so that the pointer does travel (xdotool waits for the motion to arrive).
    ASSERT_TRUE (xdo::moveTo (*canvas, { canvas->getWidth() - 10, canvas->getHeight() - 10 }));
    ASSERT_TRUE (xdo::moveTo (*canvas, { juce::roundToInt (rows[row].x + 30.0f), juce::roundToInt (rows[row].y + rows[row].height * 0.5f) }));
    ASSERT_TRUE (xdo::run ({ "click", "--repeat", "2", "--delay", "120", "1" }));

    ASSERT_TRUE (pumpUntil ([&] { return loadedTitle() == chosenTitle; }, 20000)) << chosenTitle << " (loaded: " << loadedTitle() << ")";
    EXPECT_TRUE (pumpUntil ([&] { return graphView.getViewMode() != ui::EditorViewMode::presetBrowser; }, 10000))
        << "a double click leaves the browser";
    // and stays out once the load has settled
    const auto drawn = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 10; }, 20000));
    EXPECT_NE (graphView.getViewMode(), ui::EditorViewMode::presetBrowser);
    saveSnapshot (capture (*canvas), snapshotName);
}

} // namespace
} // namespace nimbrel::test
