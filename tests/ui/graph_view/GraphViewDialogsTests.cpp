// The graph view's dialogs and navigation: one overlay at a time, the short forms and their
// defaults, the canvas drawing dialogs in its place, parameter reveals, opening submodules,
// double-clicks on modules and the switch to the preset browser.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"

#include "presets/PresetBrowserModel.h"
#include "engine/NodeNames.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/GraphDialogOverlay.h"

namespace nimbrel::test
{
namespace
{

namespace np = Quorvane::Nimbrel::Processors;
namespace presets = Quorvane::Nimbrel::Presets;

ui::DialogOverlayOptions dialogNotice (const char* title)
{
    ui::DialogOverlayOptions options;
    options.title = title;
    options.message = "Message";
    options.dimBackground = true;
    return options;
}

ui::GraphDialogOverlay* shownGraphDialog (const ui::GraphViewComponent& view)
{
    // The cast gives null both when no overlay is shown and when the overlay is of another type.
    return dynamic_cast<ui::GraphDialogOverlay*> (view.getDialogOverlay());
}

class ViewDialogTest : public GraphViewTest
{
protected:
    std::shared_ptr<np::SubmoduleProcessor> addSubmodule (float x, float y)
    {
        auto submodule = std::make_shared<np::SubmoduleProcessor> (&graph);
        // The module is initialised before the graph takes it, and its record comes last. Callers
        // still have to run rebuild before the view has a component for it.
        initialiseNewNode (*submodule);
        graph.addNode (submodule);
        records[submodule->id] = makeNodeRecord (submodule, x, y);
        return submodule;
    }

    // A point on the module's body that is not on its title.
    static juce::MouseEvent bodyClick (ui::NodeComponent& node)
    {
        const auto body = node.getBodyBounds();
        return makeMouseEvent (node, { static_cast<float> (body.getX() + 1), static_cast<float> (node.getHeight() - 2) });
    }

    std::vector<bool> results;
};

//==============================================================================
TEST_F (ViewDialogTest, TheShortFormShowsOnlyAcceptAndReportsTheChoiceAfterClosing)
{
    auto options = dialogNotice ("Notice");
    // The minimum of 200 comes back as the model's height because it is over the 150 that a dialog
    // gets without one.
    options.minimumCardHeight = 200;
    view->showDialog (std::move (options), [this] (bool accepted) { results.push_back (accepted); });

    auto* dialog = shownGraphDialog (*view);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), view.get());
    EXPECT_EQ (dialog->getBounds(), view->getLocalBounds());
    EXPECT_EQ (dialog->getModel().acceptText, "OK") << "unset texts keep the defaults";
    EXPECT_EQ (dialog->getModel().cancelText, "Cancel");
    EXPECT_EQ (dialog->getModel().width, 390);
    EXPECT_EQ (dialog->getModel().height, 200);
    EXPECT_FALSE (dialog->getCancelButton().isVisible());

    // triggerClick posts the click instead of running it, so the message loop has to turn before
    // the answer arrives.
    dialog->getAcceptButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_EQ (results, std::vector<bool> { true });
    EXPECT_EQ (view->getDialogOverlay(), nullptr) << "removed when it closed";

    view->showDialog (dialogNotice ("Default height"), {});
    EXPECT_EQ (shownGraphDialog (*view)->getModel().height, 150);
}

TEST_F (ViewDialogTest, ASecondDialogDeletesTheFirstUnanswered)
{
    view->showDialog (dialogNotice ("First"), [this] (bool) { results.push_back (false); });
    // A SafePointer becomes null when its component is deleted, which tells deletion apart from
    // mere hiding.
    juce::Component::SafePointer<ui::DialogOverlay> first (view->getDialogOverlay());
    view->showDialog (dialogNotice ("Second"), [this] (bool accepted) { results.push_back (accepted); });

    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (shownGraphDialog (*view)->getModel().title, "Second");
    // This leaves time for an answer that the first dialog might have posted; without the wait the
    // empty list would prove nothing.
    pumpFor (30);
    EXPECT_TRUE (results.empty()) << "the first never answers";

    shownGraphDialog (*view)->closeWithDialogResult (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_EQ (results, std::vector<bool> { true });
}

TEST_F (ViewDialogTest, AClosedDialogsPostedResultLeavesTheDialogThatReplacedItShown)
{
    view->showDialog (dialogNotice ("First"), [this] (bool accepted) { results.push_back (accepted); });
    shownGraphDialog (*view)->closeWithDialogResult (false);   // its result is on its way
    // The first dialog has closed, but its result is still queued when the second takes its place.
    // The result must then reach its own callback and leave the overlay alone, because the overlay
    // shown by that time belongs to the second dialog.
    view->showDialog (dialogNotice ("Second"), {});

    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_EQ (results, std::vector<bool> { false });
    ASSERT_NE (shownGraphDialog (*view), nullptr);
    EXPECT_EQ (shownGraphDialog (*view)->getModel().title, "Second");
}

TEST_F (ViewDialogTest, ConfirmationDefaultsToYesAndCancelAndOnlyAcceptingConfirms)
{
    int confirmed = 0;
    // Declining comes first, so the count has to be 0 after that pass and 1 after the next; a
    // cancel that confirmed would show at once.
    for (const bool accept : { false, true })
    {
        view->showGpuConfirmationDialog ("Renderer", "Switch?", {}, {}, [&] { ++confirmed; });
        auto* dialog = shownGraphDialog (*view);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getModel().acceptText, "Yes");
        EXPECT_EQ (dialog->getModel().cancelText, "Cancel");
        EXPECT_TRUE (dialog->getModel().showCancel);
        dialog->closeWithDialogResult (accept);
        ASSERT_TRUE (pumpUntil ([&] { return view->getDialogOverlay() == nullptr; }));
        // The overlay could be gone before a late callback has run, so the loop turns a little
        // longer before the count is read.
        pumpFor (20);
        EXPECT_EQ (confirmed, accept ? 1 : 0);
    }

    view->showGpuConfirmationDialog ("Clear", "Really?", "Clear", "Keep", {});
    EXPECT_EQ (shownGraphDialog (*view)->getModel().acceptText, "Clear");
    EXPECT_EQ (shownGraphDialog (*view)->getModel().cancelText, "Keep");
}

TEST_F (ViewDialogTest, TheCanvasDrawsDialogsInsteadOfAnOverlay)
{
    // The fake maker has to be in place before the renderer is switched, as that is when the view
    // gets its canvas; it stays in force until the end of the test.
    ScopedFakeCanvasMaker maker;
    view->setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<FakeGraphCanvas*> (view->getCanvas());
    ASSERT_NE (canvas, nullptr);

    std::vector<std::string> changedKeys;
    ui::GraphDialogModel model;
    model.title = "Settings";
    // The key arrives as a string_view, so it is copied into a string that stays valid after the
    // callback returns.
    view->showGraphDialog (model, [this] (bool accepted, const ui::GraphDialogModel&) { results.push_back (accepted); },
                           [&] (const ui::GraphDialogModel&, std::string_view key) { changedKeys.emplace_back (key); });
    EXPECT_EQ (view->getDialogOverlay(), nullptr);
    EXPECT_EQ (canvas->pendingDialogs, 1);
    EXPECT_EQ (canvas->pendingDialog.title, "Settings");
    // The test plays the canvas here and calls the callbacks that the view handed over. They reach
    // the caller directly, so the results can be checked without turning the message loop.
    canvas->pendingDialogFieldChanged (canvas->pendingDialog, "zoom");
    canvas->pendingDialogResult (true, canvas->pendingDialog);
    EXPECT_EQ (changedKeys, std::vector<std::string> { "zoom" });

    // The short forms reach the canvas the same way.
    view->showDialog (dialogNotice ("Notice"), [this] (bool accepted) { results.push_back (accepted); });
    EXPECT_EQ (canvas->pendingDialog.title, "Notice");
    canvas->pendingDialogResult (false, canvas->pendingDialog);
    EXPECT_EQ (results, (std::vector<bool> { true, false }));
}

//==============================================================================
TEST_F (ViewDialogTest, AParameterRevealSelectsTheModuleAloneAndShowsTheParameter)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 300, 0);
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->inputPin (0)));
    rebuild();
    std::vector<std::pair<ui::NodeComponent*, std::string>> revealed;
    std::vector<ui::NodeComponent*> announced;
    view->hooks.revealParameterByName = [&] (ui::NodeComponent* node, const std::string& key) { revealed.emplace_back (node, key); };
    view->hooks.onNodeSelected = [&] (ui::NodeComponent* node) { announced.push_back (node); };
    auto* nodeB = view->findNodeComponent (b->id);

    view->selectAll();
    // Selecting everything may have announced nodes of its own, so the list is emptied to leave
    // just what the reveal causes.
    announced.clear();
    view->scheduleParameterReveal (b->id, {});
    pumpFor (30);
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u) << "an empty parameter id posts nothing";
    EXPECT_TRUE (revealed.empty());

    view->scheduleParameterReveal (b->id, "gain");
    EXPECT_TRUE (revealed.empty()) << "posted, not run at once";
    ASSERT_TRUE (pumpUntil ([&] { return ! revealed.empty(); }));
    EXPECT_EQ (view->getSelectedNodeComponents(), std::vector<ui::NodeComponent*> { nodeB });
    EXPECT_TRUE (view->getSelectedEdgeComponents().empty());
    EXPECT_FALSE (view->isNodeGroupSelection() || view->isEdgeGroupSelection());
    EXPECT_EQ (announced, std::vector<ui::NodeComponent*> { nodeB });
    EXPECT_EQ (revealed.back(), std::make_pair (nodeB, std::string ("gain")));

    // Already selected alone: the inspector is told directly.
    view->revealNodeParameter (b->id, "pan");
    // The selection does not change this time, so the second announcement cannot come from a
    // selection change; without the direct call the inspector would hear nothing.
    EXPECT_EQ (announced.size(), 2u);
    EXPECT_EQ (revealed.back().second, "pan");
    view->revealNodeParameter (graph.generateUuid(), "gain");
    EXPECT_EQ (revealed.size(), 2u) << "no component: nothing";

    // With the canvas as renderer its inspector opens on the parameter as well.
    ScopedFakeCanvasMaker maker;
    view->setUseGpuRenderer (true);
    // Besides reaching the canvas, this call still runs the reveal hook and adds a third entry.
    // The final count of three rests on it: gain, pan and mix.
    view->revealNodeParameter (b->id, "mix");
    EXPECT_EQ (dynamic_cast<FakeGraphCanvas*> (view->getCanvas())->revealedParameter, "mix");
    EXPECT_EQ (dynamic_cast<FakeGraphCanvas*> (view->getCanvas())->revealedNode, nodeB);

    // A request whose view is gone is dropped.
    view->scheduleParameterReveal (b->id, "gain");
    // The view goes while the request is still queued, so the posted call has to find out that its
    // view is gone before it touches it.
    view.reset();
    pumpFor (30);
    EXPECT_EQ (revealed.size(), 3u);
}

TEST_F (ViewDialogTest, SubmodulesOpenThroughTheEditorOrExplainWhyNot)
{
    auto submodule = addSubmodule (0, 0);
    rebuild();
    std::vector<np::SubmoduleProcessor*> opened;

    // With no hook installed there is no editor to take the submodule, so the view explains this
    // in a notice. That is posted as well, hence the wait.
    view->openSubmoduleEditor (*submodule);
    ASSERT_TRUE (pumpUntil ([&] { return view->getDialogOverlay() != nullptr; }));
    EXPECT_EQ (shownGraphDialog (*view)->getModel().title, "Submodule");
    EXPECT_TRUE (shownGraphDialog (*view)->getModel().message.contains ("no host editor has claimed it"));

    view->hooks.onOpenSubmodule = [&] (np::SubmoduleProcessor& module) { opened.push_back (&module); };
    view->openSubmoduleEditor (*submodule);
    EXPECT_TRUE (opened.empty()) << "always posted";
    ASSERT_TRUE (pumpUntil ([&] { return ! opened.empty(); }));
    EXPECT_EQ (opened.front(), submodule.get());

    // Neither in the graph nor among the components: the notice comes at once.
    Graph elsewhere;
    // The stranger is built on another graph and was not added to this one, so it cannot be found
    // here. Unlike the requests above, this one is answered within the call, and the dialog is
    // checked without turning the message loop.
    np::SubmoduleProcessor stranger (&elsewhere);
    view->openSubmoduleEditor (stranger);
    EXPECT_TRUE (shownGraphDialog (*view)->getModel().message.contains ("could not be resolved"));
    EXPECT_EQ (shownGraphDialog (*view)->getCardBounds().getHeight(), 192) << "tall enough for its message";

    // The request keeps the module alive, and is dropped with the view.
    std::weak_ptr<np::SubmoduleProcessor> weak = submodule;
    // The request is queued first; then the graph, the records and the local pointer let go of the
    // module in turn. A request that held a bare reference would be left pointing at a destroyed
    // module, which is why the weak pointer must not have expired yet.
    view->openSubmoduleEditor (*submodule);
    graph.removeNode (submodule->id);
    records.clear();
    submodule.reset();
    EXPECT_FALSE (weak.expired());
    view.reset();
    pumpFor (30);
    EXPECT_EQ (opened.size(), 1u);
    // Dropping the request releases its hold as well, so the module is gone now, and the count of
    // one shows that no editor was opened for it.
    EXPECT_TRUE (weak.expired());
}

TEST_F (ViewDialogTest, ADoubleClickEditsTheTitleOpensASubmoduleOrOnlyRefreshesCables)
{
    auto submodule = addSubmodule (0, 0);
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 300);
    auto b = addRecordedNode ({ audioIn() }, "B", 300, 300);
    const auto cable = graph.connect (a->outputPin (0), b->inputPin (0));
    ASSERT_TRUE (cable);
    rebuild();
    std::vector<np::SubmoduleProcessor*> opened;
    view->hooks.onOpenSubmodule = [&] (np::SubmoduleProcessor& module) { opened.push_back (&module); };

    auto* submoduleNode = view->findNodeComponent (submodule->id);
    // A double-click on the body takes the same posted path as openSubmoduleEditor, so the test
    // waits for the hook and then checks that no name editor appeared on the way.
    view->handleNodeDoubleClick (submoduleNode, bodyClick (*submoduleNode));
    ASSERT_TRUE (pumpUntil ([&] { return ! opened.empty(); }));
    EXPECT_EQ (submoduleNode->getNameEditor(), nullptr);

    view->handleNodeDoubleClick (submoduleNode, makeMouseEvent (*submoduleNode, submoduleNode->getTitleBounds().getCentre().toFloat()));
    EXPECT_NE (submoduleNode->getNameEditor(), nullptr) << "the title edits the name";
    pumpFor (30);
    EXPECT_EQ (opened.size(), 1u);
    submoduleNode->endNameEdit (false);

    // Another module: its cables follow where it is now, and nothing opens.
    auto* nodeB = view->findNodeComponent (b->id);
    auto* cableComponent = view->getEdgeComponents().at (cable->id).get();
    // The cable is made stale on purpose: with updates suspended, moving B from y 300 to 20 leaves
    // the cable's bounds behind, and resuming does not catch up by itself. That is why a change in
    // the bounds afterwards can be put down to the double-click.
    view->suspendCableUpdates();
    nodeB->setGraphPosition ({ 300.0f, 20.0f });
    view->updateNodeComponentBounds (*nodeB);
    view->resumeCableUpdates();
    const auto stale = cableComponent->getBounds();
    view->handleNodeDoubleClick (nodeB, bodyClick (*nodeB));
    EXPECT_NE (cableComponent->getBounds(), stale);
    // A null module has to be ignored even though the event that comes with it is a valid one.
    view->handleNodeDoubleClick (nullptr, bodyClick (*nodeB));
    pumpFor (30);
    EXPECT_EQ (opened.size(), 1u);
}

//==============================================================================
// A preset index that only counts what the browser asks of it.
class CountingPresetIndex : public presets::PresetIndexSource
{
public:
    void requestIndexing() override { ++indexingRequests; }
    void requestRescan() override {}
    // The snapshot carries an empty list, not a null one, so a reader finds no presets rather than
    // no list.
    [[nodiscard]] presets::PresetIndexSnapshot getSnapshot() const override
    {
        return { std::make_shared<const presets::PresetList>(), {}, 0, true, false };
    }

    int indexingRequests = 0;
};

TEST_F (ViewDialogTest, ThePresetBrowserNeedsTheCanvasAndRemembersWhereItCameFrom)
{
    auto index = std::make_shared<CountingPresetIndex>();
    presets::PresetBrowserModel browser (index);
    // The count is taken after the model is built, so requests made by its constructor are not put
    // down to the view.
    const auto requestsBefore = index->indexingRequests;

    const auto modeBefore = view->getViewMode();
    view->showPresetBrowser();
    view->enterPresetBrowser (browser);
    EXPECT_EQ (view->getViewMode(), modeBefore) << "the component renderer has no browser";
    EXPECT_EQ (index->indexingRequests, requestsBefore);

    ScopedFakeCanvasMaker maker;
    view->setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<FakeGraphCanvas*> (view->getCanvas());
    view->setFrontPanelViewMode (EditorViewMode::operate);
    // Opening takes two steps: this call asks the canvas to open its browser, and
    // enterPresetBrowser then switches the mode, notes the mode to return to and asks the index to
    // start.
    view->showPresetBrowser();
    EXPECT_EQ (canvas->presetBrowserOpens, 1);

    view->enterPresetBrowser (browser);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::presetBrowser);
    EXPECT_EQ (view->getPresetBrowserReturnMode(), EditorViewMode::operate);
    EXPECT_GT (index->indexingRequests, requestsBefore);
    // On this second entry the current mode is already the browser's. Noting it would make the way
    // back lead into the browser again, so the operate mode from the first entry is kept.
    view->enterPresetBrowser (browser);
    EXPECT_EQ (view->getPresetBrowserReturnMode(), EditorViewMode::operate) << "the browser is never the way back";
}

} // namespace
} // namespace nimbrel::test
