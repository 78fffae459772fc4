// The front panel's layout inspector on a real window and OpenGL context (Xvfb, Mesa's software
// renderer), pressed with real pointer input through the X server: "+ Page" adds a page and
// "Group selected" groups two neighbouring controls of a factory patch, each one undo step with
// its name that undoes whole; the window with the panel's settings, with selected controls and
// with a text block's settings is saved as snapshots to look at.

#include "../graph_view/GraphEditFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/FrontPanelInspectorRules.h"
#include "ui/canvas/FrontPanelWidgets.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace presets = Quorvane::Nimbrel::Presets;

// Shows a factory patch's front panel in a real window and drives its layout inspector by clicking
// the rectangles the canvas reports for its widgets. The fixture restores the patch and builds the
// view, while the test body opens the window and waits for the first frames. A click looks up its
// widget's rectangle, moves the pointer there, and lets frames pass between press and release.
// Drawing shares the panel document with the test, so the test reads it under the view's model
// lock and releases that lock before pumping messages. Submitted edits are checked by name and
// count, then undone through the history.
class ImGuiCanvasLayoutInspectorWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    // The canvas maker is registered before the view is built, and the document and graph are
    // filled before the view is pointed at them. A failed ASSERT here skips the test body, but
    // TearDown still runs, possibly with a null view.
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();

        auto contents = ns::loadPatchDocumentText (presets::embeddedResourceText ("glorious-hall.d00iri").value());
        ASSERT_TRUE (contents.isUsable());
        document = std::move (contents.document);
        ns::GraphRateSettings settings;
        // Fills both the graph and the records; the test later hands the records to
        // rebuildNodeComponents.
        const auto report = ns::restoreGraphFromJson (contents.graphText, &graph, records, settings,
                                                      ns::GraphLoadSource::sourceFactoryPreset, "Patch", "Patch");
        ASSERT_TRUE (report.ok);

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        // The view is given pointers into the fixture's document, so the document must stay in
        // place until the view is gone.
        view->setPatchDocument (&document, &document.frontPanel);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        installRecordingHook (*view);
    }

    // The window goes before the view it was built around. Messages still queued are then
    // delivered before the canvas maker is taken away.
    void TearDown() override
    {
        history.clearUndoHistory();
        window.reset();
        view.reset();
        pumpPendingMessages();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::ImGuiGraphCanvasComponent* canvas() const { return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas()); }

    // Counts from the frames drawn so far: called at frame 100 with the default, it returns at
    // frame 104 or later. A timeout is recorded as a failure, but the caller carries on.
    void settle (int frames = 4)
    {
        const auto target = canvas()->getFramesRendered() + frames;
        EXPECT_TRUE (pumpUntil ([&] { return canvas()->getFramesRendered() >= target; }, 20000));
    }

    juce::Image capture (const juce::String& name)
    {
        settle();
        canvas()->requestFrameCapture();
        std::optional<juce::Image> frame;
        // The predicate stores the image as it polls, so a frame that has been taken is kept. On a
        // timeout the caller gets a null image.
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas()->takeCapturedFrame()).has_value(); }, 20000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    // Copies the rectangle out under the lock. An empty result means the inspector has not
    // reported that widget, which the test uses to wait for it to appear.
    std::optional<ui::CanvasRect> widgetRect (const std::string& key)
    {
        const juce::ScopedLock lock (view->getModelLock());
        const auto& rects = canvas()->getFrontPanelInspector().widgetRects;
        const auto found = rects.find (key);
        return found != rects.end() ? std::optional (found->second) : std::nullopt;
    }

    // A real click in the middle of the widget, once the canvas has seen the pointer there.
    void clickWidget (const std::string& key)
    {
        const auto rect = widgetRect (key);
        ASSERT_TRUE (rect.has_value()) << key;
        // A widget at x 900, y 50, sized 120 by 20, is clicked at 960, 60.
        const juce::Point<int> at { juce::roundToInt (rect->x + rect->width * 0.5f), juce::roundToInt (rect->y + rect->height * 0.5f) };
        ASSERT_TRUE (xdo::moveTo (*canvas(), at));
        ASSERT_TRUE (pumpUntil ([&] { return canvas()->getPointerController().getPointerPosition().getDistanceFrom (at.toFloat()) < 0.5f; },
                                5000));
        settle();
        ASSERT_TRUE (xdo::press());
        // Frames drawn with the button down let the interface see the press and the release as
        // separate states.
        settle (3);
        ASSERT_TRUE (xdo::release());
        settle (3);
    }

    // Members are destroyed in reverse order, so the graph, records and document outlive the view
    // and window even without TearDown.
    Graph graph;
    ns::NodeDescriptorMap records;
    ns::PatchDocument document;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
};

TEST_F (ImGuiCanvasLayoutInspectorWindowTest, APageIsAddedAndTwoControlsGroupedWithThePointer)
{
    window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 1280, 900 });
    view->rebuildNodeComponents (records);
    view->setFrontPanelViewMode (ui::EditorViewMode::layout);
    auto* imgui = canvas();
    ASSERT_NE (imgui, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isContextAttached() && imgui->getFramesRendered() > 2; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return widgetRect ("front-panel-add-page").has_value(); }, 20000))
        << "the inspector is drawn in Layout";

    const auto side = view->computeLayoutRegions (true).sidePanelArea;
    const auto addPage = *widgetRect ("front-panel-add-page");
    // Only the button's top left corner is tested against the side panel.
    EXPECT_TRUE (side.contains (addPage.x, addPage.y)) << "the window sits in the side panel";
    capture ("canvas-front-panel-layout-inspector");

    std::size_t pagesBefore = 0;
    {
        const juce::ScopedLock lock (view->getModelLock());
        // Later checks are relative to this count: with 2 pages, 3 are expected after the click
        // and 2 again after the undo.
        pagesBefore = document.frontPanel.pages.size();
    }
    clickWidget ("front-panel-add-page");
    ASSERT_TRUE (pumpUntil ([&] { return submittedNames.size() == 1u; }, 20000)) << "one step for the click";
    EXPECT_EQ (submittedNames.front(), "Add Front Panel Page");
    {
        const juce::ScopedLock lock (view->getModelLock());
        EXPECT_EQ (document.frontPanel.pages.size(), pagesBefore + 1);
        EXPECT_EQ (document.frontPanel.activePageId, document.frontPanel.pages.back().id) << "the new page is shown";
    }
    capture ("canvas-front-panel-layout-inspector-new-page");

    // Back to "main" through its entry in the page list, then two neighbours that form a group.
    clickWidget ("page:main");
    std::pair<std::string, std::string> pair;
    // Starting the inner loop after the outer item tries each pair once, so 4 controls give 6
    // trials. The ids are copied because they are used after the lock is released.
    ASSERT_TRUE (pumpUntil ([&]
    {
        const juce::ScopedLock lock (view->getModelLock());
        if (document.frontPanel.activePageId != "main")
            return false;
        const auto& rects = imgui->getFrontPanelView().itemRects;
        for (auto a = rects.begin(); a != rects.end(); ++a)
            for (auto b = std::next (a); b != rects.end(); ++b)
            {
                // A throwaway selection lets pairs be assessed without changing what the canvas
                // has selected.
                ui::FrontPanelSelection trial;
                trial.selectFrontPanelItem (a->first, false);
                trial.selectFrontPanelItem (b->first, false);
                if (ui::assessFrontPanelGrouping (document.frontPanel, trial, rects).canGroup())
                {
                    pair = { a->first, b->first };
                    return true;
                }
            }
        return false;
    }, 20000)) << "the factory panel's main page has two neighbouring controls";
    {
        const juce::ScopedLock lock (view->getModelLock());
        auto& selection = imgui->getFrontPanelSelection();
        selection.selectFrontPanelItem (pair.first, true);
        selection.selectFrontPanelItem (pair.second, false);
    }
    settle();
    capture ("canvas-front-panel-selected-controls-inspector");

    clickWidget ("front-panel-group-selected");
    // Returning to the main page submits no step, so the grouping is the second, after the added
    // page.
    ASSERT_TRUE (pumpUntil ([&] { return submittedNames.size() == 2u; }, 20000));
    EXPECT_EQ (submittedNames.back(), "Group Front Panel Controls");
    // Returns -1 for a missing control, which keeps it apart from 0, an ungrouped one.
    const auto groupIdOf = [&] (const std::string& id)
    {
        const juce::ScopedLock lock (view->getModelLock());
        for (const auto& item : document.frontPanel.items)
            if (item.id.toStdString() == id)
                return static_cast<int> (item.groupId);
        return -1;
    };
    EXPECT_GT (groupIdOf (pair.first), 0);
    EXPECT_EQ (groupIdOf (pair.first), groupIdOf (pair.second));
    capture ("canvas-front-panel-grouped-controls");

    // Steps come back newest first: the group, then the page.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (groupIdOf (pair.first), 0) << "the group is undone in one step";
    ASSERT_TRUE (history.undo());
    {
        const juce::ScopedLock lock (view->getModelLock());
        EXPECT_EQ (document.frontPanel.pages.size(), pagesBefore) << "and the page in one more";
    }

    // A text block's own settings, to look at.
    {
        // The lock ends with this block, since the frames awaited next need it to draw the new
        // settings.
        const juce::ScopedLock lock (view->getModelLock());
        ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (*view, imgui->getFrontPanelSelection(), ns::FrontPanelItemKind::text));
    }
    ASSERT_TRUE (pumpUntil ([&] { return widgetRect ("front-panel-text-widget-text").has_value(); }, 20000));
    capture ("canvas-front-panel-text-block-inspector");
}

} // namespace
} // namespace nimbrel::test
