// The editor window's view modes and sizes: which mode and size a window opens with for what the
// session stored, how each mode keeps its own size, how the window fits the front-panel canvas
// and what the processor meters for the mode shown.

#include "EditorTestSupport.h"

#include "FakeGraphCanvas.h"
#include "MessagePump.h"
#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelState.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/FrontPanelPlacement.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/FrontPanelWidgets.h"
#include "ui/editor/EditorWindowSizes.h"

#include <functional>
#include <limits>

namespace nimbrel::test
{
namespace
{

using Quorvane::Nimbrel::UI::EditorViewMode;
using ViewModesItemKind = Quorvane::Nimbrel::Serialization::FrontPanelItemKind;

// The helpers write straight into the processor's settings, layout and patch document, and nothing
// in them tells an open window. Call them before openEditor, or before a mode switch that reads
// the values again.
class EditorViewModes : public EditorTest
{
protected:
    // The ASSERT returns from this helper only, so a failed save is reported as a failure but the
    // calling test still runs on.
    void enableAutoFit (bool enabled = true)
    {
        auto settings = processor->getGlobalSettings();
        settings.autoFitFrontPanelEditor = enabled;
        ASSERT_TRUE (processor->saveSettingsFile (settings)) << processor->getLastSettingsError();
    }

    // The id comes from the number of items present, so ids stay unique while tests only append
    // items or clear the whole list. Removing a single item first would let an id repeat.
    void addFrontPanelItem (ViewModesItemKind kind, const juce::String& pageId = "main", bool visible = true)
    {
        auto& items = processor->getPatchDocument().frontPanel.items;
        Quorvane::Nimbrel::Serialization::FrontPanelItem item;
        item.id = "item" + juce::String (static_cast<int> (items.size()));
        item.pageId = pageId;
        item.kind = kind;
        item.visible = visible;
        items.push_back (item);
    }

    // The init patch every processor starts with stores a graph size of its own; these tests
    // start from a session that stores none.
    void forgetStoredSizes()
    {
        // Empties the slot of every mode in one assignment. The stored mode and the last size are
        // left alone, so those still decide what opens.
        processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorWindowSizes = {}; });
    }

    // Takes the numbers as they are, non-finite ones included, which lets a case hand a damaged
    // canvas to the fit.
    void setCanvas (float width, float height)
    {
        processor->getPatchDocument().frontPanel.canvas = { width, height };
    }

    // Needs an open window, because it reads the window's size directly.
    [[nodiscard]] juce::Point<int> windowSize() const { return { window->getWidth(), window->getHeight() }; }

    // Gives a copy as of the call, so a test has to call it again after each resize or mode
    // switch.
    [[nodiscard]] editor::EditorLayout layout() const { return processor->copyEditorLayout(); }
};

//==============================================================================
TEST_F (EditorViewModes, OpensInTheModeAndSizeTheSessionCallsFor)
{
    using Setup = std::function<void()>;
    // One row of the table: setup prepares a fresh processor before its window opens, and mode and
    // size are what that window must then show.
    struct Case
    {
        const char* what;
        Setup setup;
        EditorViewMode mode;
        juce::Point<int> size;
    };

    // Captures the fixture rather than the processor, because the loop below replaces the
    // processor before each setup runs.
    const Setup visibleItem = [this] { addFrontPanelItem (ViewModesItemKind::control); };
    // The returned setup runs after this call has ended, so width, height and visibleItem are held
    // in it by value; references to them would dangle.
    const auto fittedCanvas = [this, visibleItem] (float w, float h) -> Setup
    {
        return [=, this]
        {
            visibleItem();
            enableAutoFit();
            setCanvas (w, h);
        };
    };
    // Runs the other setup first and stores the mode last. The numbers used in the table are 0 for
    // Operate and 1 for Layout.
    const auto storedMode = [this] (int mode, Setup more) -> Setup
    {
        return [=, this]
        {
            more();
            processor->updateEditorLayout ([mode] (editor::EditorLayout& l) { l.editorViewMode = mode; });
        };
    };
    // An empty body rather than an empty std::function, since calling the latter would throw
    // std::bad_function_call.
    const Setup nothing = [] {};

    // The fitted rows add 54 to the canvas height: 520 gives 574, and 5000 is first cut to 4096
    // and then gives 4150. The 300 x 100 canvas is raised both ways, to the window's 800 across
    // and to 220 + 54 = 274 down. Without a fit, a last size of 700 x 400 becomes 800 x 400.
    const Case cases[] {
        { "nothing stored, nothing on the panel: the last size 700 x 400 held to the minimum",
          nothing, EditorViewMode::editGraph, { 800, 400 } },
        { "a visible item and auto-fit: the default canvas under its top bar",
          fittedCanvas (900.0f, 520.0f), EditorViewMode::operate, { 900, 574 } },
        { "a small canvas: the window minimum wins over the width",
          fittedCanvas (300.0f, 100.0f), EditorViewMode::operate, { 800, 274 } },
        { "a huge canvas: the fit's own limit",
          fittedCanvas (5000.0f, 5000.0f), EditorViewMode::operate, { 4096, 4150 } },
        { "a non-finite canvas: the canvas defaults",
          fittedCanvas (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()),
          EditorViewMode::operate, { 900, 574 } },
        { "a visible item without auto-fit: the last size",
          visibleItem, EditorViewMode::operate, { 800, 400 } },
        { "stored Layout without anything visible on the panel",
          storedMode (1, [this] { addFrontPanelItem (ViewModesItemKind::control, "main", false); }),
          EditorViewMode::editGraph, { 800, 400 } },
        { "stored Layout with a visible item", storedMode (1, visibleItem), EditorViewMode::layout, { 800, 400 } },
        { "stored Operate with auto-fit but a size of its own: the stored size",
          storedMode (0, [this, fit = fittedCanvas (900.0f, 520.0f)]
          {
              // Auto-fit is on and the canvas alone would give 900 x 574, so the expected 1111 x
              // 666 can only come from the stored size.
              fit();
              // Slot 0 holds the Operate size.
              processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorWindowSizes[0] = { 1111, 666 }; });
          }),
          EditorViewMode::operate, { 1111, 666 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The window goes before the processor is replaced, because an editor must not outlive the
        // processor it belongs to.
        closeEditor();
        // A new processor keeps the panel items, canvas and stored layout of one case from
        // reaching the next.
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        enableAutoFit (false);   // the settings file outlives the processor
        forgetStoredSizes();
        // Has to follow the auto-fit reset above, which would otherwise switch off what a fitted
        // case has just turned on.
        c.setup();

        auto& window = openEditor();
        EXPECT_EQ (view().getViewMode(), c.mode);
        EXPECT_EQ (windowSize(), c.size);

        // What the window opened with is what the session now remembers for that mode.
        const auto stored = layout();
        // The slot is derived from the expected mode, so this also checks that the size was filed
        // under the right mode and not just stored somewhere.
        const auto slot = static_cast<std::size_t> (editor::editorSizeSlot (c.mode));
        EXPECT_EQ (stored.editorWindowSizes[slot].width, window.getWidth());
        EXPECT_EQ (stored.editorWindowSizes[slot].height, window.getHeight());
        // The last size, which serves modes with no size of their own, follows the opened window
        // too.
        EXPECT_EQ (stored.preferencesEditorWidth, window.getWidth());
    }
}

// The stored sizes are not cleared here, so the init patch's graph size decides, not the 800 x 400
// that a session without sizes gets.
TEST_F (EditorViewModes, AFreshProcessorOpensTheGraphAtTheInitPatchsSize)
{
    openEditor();
    EXPECT_EQ (view().getViewMode(), EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1400, 900));
}

// Measured before: loading a factory patch set the window to the 1400 x 900 the patch stores,
// whatever size the user had given it.
TEST_F (EditorViewModes, LoadingAPresetKeepsTheSizeTheUserGaveTheWindow)
{
    // Set before opening, so that the window starts in Edit Graph, the mode whose size the patch
    // also stores.
    processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorViewMode = static_cast<int> (EditorViewMode::editGraph); });
    auto& window = openEditor();
    ASSERT_EQ (view().getViewMode(), EditorViewMode::editGraph);
    window.setSize (1000, 640);

    const auto patch = Quorvane::Nimbrel::Presets::embeddedResourceText ("frame-dragger.d00iri");
    ASSERT_TRUE (patch.has_value());
    // Guards the premise: with no graph size in the patch, the window would keep its size for the
    // wrong reason and the test would prove nothing.
    ASSERT_TRUE (patch->contains ("\"graphWidth\": 1400")) << "the patch stores a graph size of its own";
    ASSERT_TRUE (processor->loadPatchFile (*patch, {})) << processor->getLastLoadError();
    window.refreshFromProcessor();
    // Gives messages posted by the load or the refresh time to run, so that a late resize would
    // still be caught below.
    pumpFor (50);
    ASSERT_EQ (view().getViewMode(), EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1000, 640));
    // Slot 2 belongs to Edit Graph. It must hold the user's size as well, or the patch's 1400 x
    // 900 could return at the next mode switch.
    EXPECT_EQ (layout().editorWindowSizes[2], (Quorvane::Nimbrel::Serialization::EditorViewSize { 1000, 640 }));
}

TEST_F (EditorViewModes, EachModeGetsBackItsOwnSize)
{
    forgetStoredSizes();
    // One visible item is enough to make a window with no stored mode open in Operate.
    addFrontPanelItem (ViewModesItemKind::control);
    auto& window = openEditor();
    ASSERT_EQ (view().getViewMode(), EditorViewMode::operate);
    window.setSize (1000, 600);

    // Edit Graph has no size yet: it keeps the window as it is until the user resizes it.
    view().setFrontPanelViewMode (EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1000, 600));
    // This resize gives Edit Graph a size of its own, and the Operate size of 1000 x 600 must
    // survive it.
    window.setSize (1500, 900);

    view().setFrontPanelViewMode (EditorViewMode::operate);
    EXPECT_EQ (windowSize(), juce::Point (1000, 600));
    view().setFrontPanelViewMode (EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1500, 900));

    const auto stored = layout();
    // The stored mode is the one switched to last, not the one the window opened in.
    EXPECT_EQ (stored.editorViewMode, static_cast<int> (EditorViewMode::editGraph));
    EXPECT_EQ (stored.editorWindowSizes[0], (Quorvane::Nimbrel::Serialization::EditorViewSize { 1000, 600 }));
    EXPECT_EQ (stored.editorWindowSizes[2], (Quorvane::Nimbrel::Serialization::EditorViewSize { 1500, 900 }));

    // The patch carries the sizes too, so that they travel with a saved patch file.
    const auto& document = processor->getPatchDocument();
    EXPECT_EQ (document.operateViewSize, (Quorvane::Nimbrel::Serialization::EditorViewSize { 1000, 600 }));
    EXPECT_EQ (document.graphViewSize, (Quorvane::Nimbrel::Serialization::EditorViewSize { 1500, 900 }));
}

TEST_F (EditorViewModes, SwitchingToAFrontPanelModeFitsTheCanvasWhenAutoFitIsOn)
{
    addFrontPanelItem (ViewModesItemKind::control);
    enableAutoFit();
    setCanvas (1200.0f, 700.0f);
    // Mode 2 is Edit Graph. Without it the visible item would open the window in Operate, and
    // auto-fit would already have acted.
    processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorViewMode = 2; });

    auto& window = openEditor();
    ASSERT_EQ (view().getViewMode(), EditorViewMode::editGraph);
    window.setSize (1000, 500);

    view().setFrontPanelViewMode (EditorViewMode::layout);
    // The 1200 x 700 canvas plus 54 in height gives 754, and the 1000 x 500 set in Edit Graph is
    // not carried over.
    EXPECT_EQ (windowSize(), juce::Point (1200, 754));
    // Edit Graph is never fitted: it returns to its own size.
    view().setFrontPanelViewMode (EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1000, 500));
}

// On a full artboard, "Show in Front Panel" and "Add Widget" (an output meter and a text block)
// put their items on it, growing the canvas, and the Operate window grows with it: in Operate
// every item of the page shows whole, with nothing to scroll.
TEST_F (EditorViewModes, ItemsAddedToAFullArtboardLieOnItAndOperateShowsThemAll)
{
    namespace ser = Quorvane::Nimbrel::Serialization;
    namespace ui = Quorvane::Nimbrel::UI;
    forgetStoredSizes();
    auto& graph = processor->getGraph();
    // Leaves the Switch module as the only one in the graph, so that selectAll further down
    // selects a single module.
    removeAllModules (graph);
    addNamed (graph, "SwitchKnobProcessor", "Switch");

    // Ten controls fill the 900 x 520 artboard's grid.
    auto& panel = processor->getPatchDocument().frontPanel;
    for (int i = 0; i < 10; ++i)
    {
        ser::FrontPanelItem item;
        item.id = "filled-" + juce::String (i);
        item.pageId = "main";
        item.targetNodeName = "Elsewhere" + juce::String (i);
        item.parameterKey = "value";
        // Computed before the item is added, so the order is worked out from the items already on
        // the page.
        item.order = ser::nextFrontPanelItemOrder (panel, "main");
        panel.items.push_back (item);
        // Places the element stored in the panel, not the local item, which was copied by
        // push_back and would keep its old position.
        ser::placeFrontPanelItemOnGrid (panel, panel.items.back());
    }
    // All ten controls fit without growing the canvas, so any growth seen later comes from the
    // items added after this.
    ASSERT_EQ (panel.canvas.height, 520.0f);

    auto& window = openEditor();
    view().setFrontPanelViewMode (EditorViewMode::operate);
    const auto fittedBefore = editor::frontPanelFitSize (900.0f, 520.0f);
    // Gives Operate a stored size that just fits the old canvas, 900 x 574, so a larger value
    // later shows that the slot was updated.
    window.setSize (fittedBefore.width, fittedBefore.height);
    // The items are added while Edit Graph is shown, so the Operate size has to change in the
    // stored layout and not through a resize of the visible window.
    view().setFrontPanelViewMode (EditorViewMode::editGraph);
    window.setSize (1300, 800);

    view().selectAll();
    ASSERT_TRUE (view().showSelectionInFrontPanel());
    ui::FrontPanelSelection selection;
    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (view(), selection, ser::FrontPanelItemKind::outputMeter));
    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (view(), selection, ser::FrontPanelItemKind::text));
    EXPECT_GT (panel.canvas.height, 520.0f) << "the full artboard grew";

    // Holds pointers into panel.items, so it is taken after the last item is added; another
    // push_back could move the items and leave the pointers dangling.
    const auto items = ser::visibleFrontPanelItemsOfPage (panel, "main");
    // Ten fillers, one item for the Switch module and two widgets make 13.
    ASSERT_EQ (items.size(), 13u);
    // Each item must keep 10 clear of the right and bottom edges, so on a canvas 900 wide its
    // right edge may reach 890 at most.
    for (const auto* item : items)
        EXPECT_TRUE (item->x >= 0.0f && item->y >= 0.0f && item->x + item->w <= panel.canvas.width - 10.0f
                     && item->y + item->h <= panel.canvas.height - 10.0f)
            << item->id << " lies off the artboard at " << item->x << ", " << item->y;

    // The stored Operate size grows to the grown canvas once the posted notices have run.
    const auto fitted = editor::frontPanelFitSize (panel.canvas.width, panel.canvas.height);
    // The size is compared with the fit of the canvas as it stands after all three additions, so a
    // fit for an earlier, smaller canvas does not end the wait.
    ASSERT_TRUE (pumpUntil ([&] { return layout().editorWindowSizes[0].height >= fitted.height; }, 5000));
    EXPECT_EQ (windowSize(), juce::Point (1300, 800)) << "the window shown keeps its size";

    view().setFrontPanelViewMode (EditorViewMode::operate);
    // At least the fitted size, not exactly it, since the window may be larger than the canvas
    // needs.
    EXPECT_GE (window.getHeight(), fitted.height);
    EXPECT_GE (window.getWidth(), fitted.width);
    // The placement is worked out again here from the canvas and the window's real main area, so
    // the check follows the space Operate actually has.
    ui::FrontPanelPlacementInput input;
    input.canvasWidth = panel.canvas.width;
    input.canvasHeight = panel.canvas.height;
    const auto area = view().computeLayoutRegions (false).mainArea;
    input.area = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    const auto placement = ui::placeFrontPanel (input, items);
    // Across, the window fits the canvas as "Fit Editor to Front Panel" does, and whatever the
    // view keeps beside the area scrolls; down, nothing is cut off.
    EXPECT_LE (placement.maxScrollY, 1.0f) << "Operate shows the whole artboard's height";
    // itemRects runs parallel to items, so one index serves both the rectangle and the id in the
    // message.
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& r = placement.itemRects[i];
        EXPECT_TRUE (r.y >= input.area.y && r.bottom() <= input.area.bottom()) << items[i]->id << " is cut off in Operate";
        // An item may pass the right edge by as much as the view can scroll: with a maxScrollX of
        // 40, a right edge 40 past the area still passes and 41 fails.
        EXPECT_LE (r.right(), input.area.right() + placement.maxScrollX) << items[i]->id << " cannot be scrolled to";
    }
}

TEST_F (EditorViewModes, ThePostedFitWaitsForTheMessageLoopAndOnlyWhereItApplies)
{
    forgetStoredSizes();
    addFrontPanelItem (ViewModesItemKind::control);
    auto& window = openEditor();
    ASSERT_EQ (view().getViewMode(), EditorViewMode::operate);
    window.setSize (1000, 500);

    // Auto-fit off: nothing is posted.
    window.fitEditorToFrontPanelCanvasIfEnabledAsync();
    // Pumping before the check matters, because a fit posted by mistake would not show until the
    // message loop ran.
    pumpFor (50);
    EXPECT_EQ (windowSize(), juce::Point (1000, 500));

    enableAutoFit();
    window.fitEditorToFrontPanelCanvasIfEnabledAsync();
    // Checked with no pumping in between, so a resize made inside the call itself would fail here.
    EXPECT_EQ (windowSize(), juce::Point (1000, 500));
    // No canvas was set in this test, so the default 900 x 520 applies and the fit gives 900 x
    // 574.
    EXPECT_TRUE (pumpUntil ([this] { return windowSize() == juce::Point (900, 574); }, 10000));

    // A window closed before the posted fit arrives drops it.
    window.setSize (1000, 500);
    window.fitEditorToFrontPanelCanvasIfEnabledAsync();
    closeEditor();
    // There is no window left to measure. The messages run so that a posted fit still reaching for
    // the closed window would show up as a crash.
    pumpFor (50);
}

TEST_F (EditorViewModes, ThePresetBrowserOpensAtLeastLargeEnoughForItsListAndDetails)
{
    // Has to be in place before the view turns on the canvas renderer below, and it stays in force
    // until the test ends.
    ScopedFakeCanvasMaker canvasMaker;
    // Mode 3 is the preset browser, and slot 3 holds its size.
    processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorViewMode = 3; });
    auto& window = openEditor();

    // The browser is drawn by the canvas renderer only.
    view().setUseGpuRenderer (true);
    ASSERT_TRUE (view().isGpuRendererActive());
    // The stored mode is applied again because the canvas renderer was not yet requested when the
    // window opened.
    window.applyStoredViewMode();
    EXPECT_EQ (view().getViewMode(), EditorViewMode::presetBrowser);
    EXPECT_EQ (windowSize(), juce::Point (980, 620));

    // Each side is held to its minimum separately: 1200 x 500 keeps its width and grows to 620 in
    // height, while 1300 x 900 exceeds both minimums and stays as it is.
    for (const auto& [from, expected] : { std::pair { juce::Point (1200, 500), juce::Point (1200, 620) },
                                          std::pair { juce::Point (1300, 900), juce::Point (1300, 900) } })
    {
        SCOPED_TRACE (from.toString());
        view().setFrontPanelViewMode (EditorViewMode::editGraph);
        window.setSize (from.x, from.y);
        // Cleared while Edit Graph is shown, because the size kept from the browser's previous
        // showing would otherwise come back in place of one derived from the current window.
        processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorWindowSizes[3] = {}; });
        view().setFrontPanelViewMode (EditorViewMode::presetBrowser);
        EXPECT_EQ (windowSize(), expected);
    }

    // The size taken over from Edit Graph in the last round is now the browser's own.
    EXPECT_EQ (layout().editorWindowSizes[3], (Quorvane::Nimbrel::Serialization::EditorViewSize { 1300, 900 }));
}

TEST_F (EditorViewModes, MetersOnlyWhatTheModeShows)
{
    // The expected metering is 0 for nothing, 1 for the panel's input or output meters and 2 for
    // the graph with its cable activity.
    struct Case
    {
        const char* what;
        std::vector<std::pair<ViewModesItemKind, juce::String>> items;
        EditorViewMode mode;
        int metering;
    };

    const Case cases[] {
        { "an input meter on the active page", { { ViewModesItemKind::inputMeter, "main" } }, EditorViewMode::operate, 1 },
        { "an output meter on the active page, in Layout", { { ViewModesItemKind::outputMeter, "main" } }, EditorViewMode::layout, 1 },
        { "meters on another page only", { { ViewModesItemKind::inputMeter, "other" }, { ViewModesItemKind::outputMeter, "other" } },
          EditorViewMode::operate, 0 },
        { "controls only on the active page", { { ViewModesItemKind::control, "main" } }, EditorViewMode::operate, 0 },
        { "the graph with cable activity shown", { { ViewModesItemKind::inputMeter, "main" } }, EditorViewMode::editGraph, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closeEditor();
        // The processor is kept between cases, so the items of the previous case have to go or its
        // meters would still count.
        processor->getPatchDocument().frontPanel.items.clear();
        for (const auto& [kind, page] : c.items)
            addFrontPanelItem (kind, page);

        openEditor();
        // Goes through a different mode first, so that the switch to the wanted mode is a real
        // change even when the window already opened in it.
        view().setFrontPanelViewMode (EditorViewMode::operate == c.mode ? EditorViewMode::layout : EditorViewMode::operate);
        view().setFrontPanelViewMode (c.mode);
        EXPECT_EQ (processor->getMeteringMode(), c.metering);
    }

    // The last case left the value at 2, so this shows it dropping to 0 while the window is still
    // open.
    window->updateMeteringMode (false);
    EXPECT_EQ (processor->getMeteringMode(), 0);
    // The metering mode lives in the processor and outlasts the window, so closing must not leave
    // metering switched on.
    closeEditor();
    EXPECT_EQ (processor->getMeteringMode(), 0);
}

TEST_F (EditorViewModes, DamagedStoredLayoutsStillOpenAUsableWindow)
{
    const auto intMax = std::numeric_limits<int>::max();
    struct Case
    {
        const char* what;
        // juce::var lets one table hold integers, huge doubles, words and empty values for the
        // same keys.
        std::vector<std::pair<const char*, juce::var>> properties;
        juce::Point<int> size;
    };

    // Sizes that are not positive count as absent, so a graph width of 1000 with a height of -1
    // falls back to the last size. Sizes too large are cut to 8192, and a positive graph height of
    // 12 is raised to 100.
    const Case cases[] {
        { "a last size of nothing", { { "preferences-editor-width", -5 }, { "preferences-editor-height", 0 } }, { 800, 400 } },
        { "a last size past every screen", { { "preferences-editor-width", intMax }, { "preferences-editor-height", 1e300 } },
          { 8192, 8192 } },
        { "words and non-numbers", { { "preferences-editor-width", "wide" }, { "editor-view-mode", "graph" },
                                     { "editor-graph-width", juce::var() } }, { 800, 400 } },
        { "a mode no view has, and a half-stored size", { { "editor-view-mode", 99 }, { "editor-graph-width", 1000 },
                                                          { "editor-graph-height", -1 } }, { 800, 400 } },
        { "a graph size beyond the limits", { { "editor-view-mode", 2 }, { "editor-graph-width", 100000 },
                                              { "editor-graph-height", 12 } }, { 8192, 100 } },
    };

    const auto block = saveState (*processor);
    auto saved = juce::ValueTree::readFromData (block.getData(), block.getSize());
    // Setting properties on an invalid tree stores nothing, so without this check every case would
    // run on undamaged state.
    ASSERT_TRUE (saved.getChildWithName ("ui").isValid());
    // Without the init patch's graph size, in the layout and in the patch.
    saved.getChildWithName ("editorViewSizes").removeAllProperties (nullptr);
    saved.getChildWithName ("ui").removeProperty ("editor-graph-width", nullptr);
    saved.getChildWithName ("ui").removeProperty ("editor-graph-height", nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closeEditor();
        // A ValueTree is a handle to shared data. The deep copy keeps the damage of one case out
        // of the next.
        auto state = saved.createCopy();
        // This handle shares its data with state, so the properties set through it are part of
        // what is written to the stream.
        auto ui = state.getChildWithName ("ui");
        for (const auto& [key, value] : c.properties)
            ui.setProperty (key, value, nullptr);

        juce::MemoryOutputStream stream;
        state.writeToStream (stream);
        restoreState (*processor, stream.getMemoryBlock());

        openEditor();
        // Holds for every row: an unusable mode falls back to the graph because nothing visible is
        // on the panel, and the last row asks for the graph itself.
        EXPECT_EQ (view().getViewMode(), EditorViewMode::editGraph);
        EXPECT_EQ (windowSize(), c.size);
    }

    // A mode value that no reader would let through still opens as a fresh window does.
    closeEditor();
    // Writes straight into the layout and so bypasses the restore path. The sizes are cleared so
    // that the previous case's stored graph size is gone.
    processor->updateEditorLayout ([] (editor::EditorLayout& l) { l.editorViewMode = -42; l.editorWindowSizes = {}; });
    openEditor();
    EXPECT_EQ (view().getViewMode(), EditorViewMode::editGraph);
}

TEST_F (EditorViewModes, TheSizeOutlivesTheWindowAndTheSession)
{
    openEditor().setSize (1234, 777);
    // The processor stays alive here, so this first half covers only the layout it keeps between
    // two windows.
    closeEditor();
    openEditor();
    EXPECT_EQ (windowSize(), juce::Point (1234, 777));

    // Resized again and closed: the close stores it, and the host's saved state carries it.
    window->setSize (1300, 820);
    closeEditor();
    // Saved after the close, so the block includes whatever the closing window stored.
    const auto block = saveState (*processor);

    // With a new processor, 1300 x 820 can only come from the restored block; its own init patch
    // would open at 1400 x 900.
    processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    restoreState (*processor, block);
    openEditor();
    EXPECT_EQ (view().getViewMode(), EditorViewMode::editGraph);
    EXPECT_EQ (windowSize(), juce::Point (1300, 820));
}

} // namespace
} // namespace nimbrel::test
