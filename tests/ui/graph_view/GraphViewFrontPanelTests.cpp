// The graph view's front-panel commands: which modules offer a control, adding the selection to
// a page as one undoable step, recording front-panel edits, normalising the document, renaming
// modules (with the controls that name them), the way back from a control to its module, and
// the same calls arriving from the canvas's render thread.

#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"

#include "documents/FrontPanelModel.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/GraphDialogOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace nimbrel::test
{
namespace
{

namespace np = Quorvane::Nimbrel::Processors;

// Fixture that gives the view a patch document and notes every call of the document hook. Tests
// add modules first and call rebuild() afterwards, because components are made from `records`;
// only then does component() have something to find.
class FrontPanelCommandTest : public GraphEditTest
{
protected:
    void SetUp() override
    {
        GraphEditTest::SetUp();
        view->setPatchDocument (&document, &document.frontPanel);
        // One entry per call, holding its structural flag, so comparing the whole vector checks
        // how often the hook ran as well as what it was told.
        view->hooks.onDocumentChanged = [this] (bool structural) { documentChanges.push_back (structural); };
    }

    // A module with a "value" parameter (it offers a control), or without any.
    std::shared_ptr<TestNode> addModule (std::string name, float x, float y, bool withValue = true)
    {
        auto node = addNode (graph, {}, std::move (name), [withValue] (TestNode& n)
        {
            // Without this parameter the module has an empty front-panel key and offers no
            // control, which is how tests get a module that the commands must pass over.
            if (withValue)
                n.addFloatParameter ("value", "Value", "", true, 0.0f, 1.0f, 0.5f);
        });
        records[node->id] = makeNodeRecord (node, x, y);
        return node;
    }

    template <typename Module>
    std::shared_ptr<Module> addControlModule (float x, float y)
    {
        // Unlike addModule(), this makes a real processor type, whose own parameter key is under
        // test. It is initialised before it joins the graph, and its record is stored under the id
        // it then has.
        auto module = std::make_shared<Module> (&graph);
        initialiseNewNode (*module);
        graph.addNode (module);
        records[module->id] = makeNodeRecord (module, x, y);
        return module;
    }

    ui::NodeComponent* component (const NodeProcessor& module) const { return view->findNodeComponent (module.id); }

    std::vector<ns::FrontPanelItem>& items() { return document.frontPanel.items; }

    ns::PatchDocument document;
    std::vector<bool> documentChanges;
};

//==============================================================================
TEST_F (FrontPanelCommandTest, ControlModulesBindTheirOwnParameterAndOthersTheirValue)
{
    auto knob = addControlModule<np::KnobProcessor> (0, 0);
    auto switchKnob = addControlModule<np::SwitchKnobProcessor> (0, 200);
    auto tempo = addControlModule<np::TempoSelectorProcessor> (0, 400);
    auto selector = addControlModule<np::TextSelectorProcessor> (0, 600);
    auto plain = addModule ("Plain", 300, 0);
    auto bare = addModule ("Bare", 300, 200, false);
    rebuild();

    // The key depends on the type of module: the knob answers with a binding key and the tempo
    // selector with "msec", while a plain module answers "value" only if it has that parameter.
    // The bare one yields an empty key.
    const std::pair<const NodeProcessor*, const char*> keys[] {
        { knob.get(), "__bound" }, { switchKnob.get(), "value" }, { tempo.get(), "msec" },
        { selector.get(), "value" }, { plain.get(), "value" }, { bare.get(), "" },
    };
    for (const auto& [module, key] : keys)
        EXPECT_EQ (ui::GraphViewComponent::frontPanelParameterKey (*module), key) << module->name;

    // The knob is left out of this loop: it has a key, but with no link yet it offers nothing, so
    // a key alone does not prove an offer.
    for (const NodeProcessor* offering : std::initializer_list<const NodeProcessor*> { switchKnob.get(), tempo.get(), selector.get(), plain.get() })
        EXPECT_TRUE (view->nodeOffersFrontPanelControl (component (*offering))) << offering->name;
    EXPECT_FALSE (view->nodeOffersFrontPanelControl (component (*bare)));
    EXPECT_FALSE (view->nodeOffersFrontPanelControl (nullptr));

    // A knob offers a control only while it stands for a parameter of a module in its graph.
    EXPECT_FALSE (view->nodeOffersFrontPanelControl (component (*knob))) << "unlinked";
    // Linking the knob's output to Plain's parameter pin is what makes it offer a control;
    // removing Plain below takes the offer away again although the knob itself is untouched.
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), plain->findParameter ("value")->pinId));
    EXPECT_TRUE (view->nodeOffersFrontPanelControl (component (*knob)));
    graph.removeNode (plain->id);
    EXPECT_FALSE (view->nodeOffersFrontPanelControl (component (*knob))) << "its module is gone";
}

TEST_F (FrontPanelCommandTest, ShowInFrontPanelAddsOneUndoableControlPerOfferingModule)
{
    auto gain = addModule ("Gain", 300, 40);
    auto bare = addModule ("Bare", 10, 40, false);
    auto other = addModule ("Other", 10, 300, false);
    rebuild();
    view->selectAll();

    // Gain, Bare and Other are all selected but only Gain has a value, so the call succeeds with
    // one item. The other two are passed over and do not make the command fail.
    ASSERT_TRUE (view->showSelectionInFrontPanel());
    ASSERT_EQ (items().size(), 1u);
    const auto& item = items().front();
    // The id is built from the module's name in lower case and the parameter key: "Gain" and
    // "value" give "fp-gain-value".
    EXPECT_EQ (item.id, "fp-gain-value");
    EXPECT_EQ (item.targetNodeName, "Gain");
    EXPECT_EQ (item.parameterKey, "value");
    EXPECT_EQ (item.pageId, "main");
    EXPECT_EQ (item.order, 0);
    // The control takes the first grid cell and not the module's own place at (300, 40).
    EXPECT_EQ (juce::Point<float> (item.x, item.y), juce::Point<float> (0.0f, 0.0f));
    EXPECT_TRUE (item.manualPosition);
    // The step's title follows the number of selected modules, not of added controls: three
    // selected and one added still reads "Controls", whereas a single selected module gives "Add
    // Front Panel Control".
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Add Front Panel Controls" }) << "three modules were selected";
    EXPECT_EQ (submittedKinds, std::vector<int> { ui::GraphEditStateChange::FrontPanel });
    EXPECT_EQ (view->getViewMode(), EditorViewMode::layout);
    EXPECT_EQ (view->takePendingFrontPanelItemSelection(), "fp-gain-value");
    EXPECT_EQ (documentChanges, std::vector<bool> { true });

    // Undo takes the item out and redo puts it back under the same id, so whatever refers to the
    // control by id still finds it.
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (items().empty());
    ASSERT_TRUE (history.redo());
    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (items().front().id, "fp-gain-value");
}

TEST_F (FrontPanelCommandTest, NothingToAddRecordsNothingButKeepsTheMainPage)
{
    auto knob = addControlModule<np::KnobProcessor> (0, 0);
    rebuild();
    view->setNodeComponentSelected (component (*knob), true);
    // With the pages gone, the command has to put "main" back itself. It does so even though it
    // then returns false and records no undo step.
    document.frontPanel.pages.clear();

    EXPECT_FALSE (view->showSelectionInFrontPanel()) << "an unlinked knob offers nothing";
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_TRUE (items().empty());
    EXPECT_NE (ns::findFrontPanelPage (document.frontPanel, "main"), nullptr);
    // A command that adds nothing also leaves the mode alone, in contrast to a successful one,
    // which switches to layout.
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph);

    view->setPatchDocument (nullptr, nullptr);
    EXPECT_FALSE (view->addSelectionToFrontPanel ("main")) << "no front panel";
    Graph inner;
    view->setPatchDocument (&document, &document.frontPanel);
    // Both document and panel are set again here, so the scope graph is the only thing left that
    // can make the next call fail.
    view->setScopeGraph (&inner);
    EXPECT_FALSE (view->addSelectionToFrontPanel ("main")) << "not the root graph";
}

TEST_F (FrontPanelCommandTest, ControlsFollowThePositionsOfTheirModulesOnTheGrid)
{
    auto lower = addModule ("Lower", 100.0f, 80.0f);
    auto upper = addModule ("Upper", 100.0005f, 20.0f);   // the same column: the higher one first
    auto left = addModule ("Left", 50.0f, 500.0f);
    rebuild();
    view->selectAll();

    const auto ordered = view->getSelectedNodesInPositionOrder();
    // Sorting goes by x first and by y within a column. Left at x 50 leads despite its y of 500.
    // Upper's x is 0.0005 greater than Lower's, which counts as equal, so y 20 comes before y 80;
    // an exact comparison of x would swap them.
    EXPECT_EQ (ordered, (std::vector<ui::NodeComponent*> { component (*left), component (*upper), component (*lower) }));

    ASSERT_TRUE (view->addSelectionToFrontPanel ("main"));
    ASSERT_EQ (items().size(), 3u);
    // The controls are laid in a row in that same order, 168 apart: 0, 168 and 336, with order
    // numbers 0, 1 and 2.
    const std::tuple<const char*, int, float> expected[] { { "Left", 0, 0.0f }, { "Upper", 1, 168.0f }, { "Lower", 2, 336.0f } };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (items()[i].targetNodeName, std::get<0> (expected[i]));
        EXPECT_EQ (items()[i].order, std::get<1> (expected[i]));
        EXPECT_EQ (items()[i].x, std::get<2> (expected[i]));
    }
}

TEST_F (FrontPanelCommandTest, PagesAreChosenBySortedPositionWhetherShownOrNotAndUnknownOnesFallBack)
{
    auto gain = addModule ("Gain", 0, 0);
    auto pan = addModule ("Pan", 0, 300);
    rebuild();
    // Five pages besides "main", listed out of display order; the sixth in display order is hidden.
    for (const auto& [id, order, shown] : { std::tuple { "e", 5, false }, std::tuple { "b", 2, true }, std::tuple { "d", 4, true },
                                            std::tuple { "a", 1, true }, std::tuple { "c", 3, true } })
    {
        ns::FrontPanelPage page;
        page.id = id;
        page.title = juce::String (id).toUpperCase();
        page.order = order;
        page.visible = shown;
        document.frontPanel.pages.push_back (page);
    }
    // Index 5 counts from zero over all sorted pages, hidden ones included: "main" and "a" to "d"
    // fill the first five places and "e" is the sixth. Were hidden pages skipped, there would be
    // no sixth page to choose.
    const auto sixth = ns::sortedFrontPanelPages (document.frontPanel).at (5)->id;
    ASSERT_EQ (sixth, "e");

    // The page command of the sixth sorted page, as the menus send it.
    view->setNodeComponentSelected (component (*gain), true);
    ASSERT_TRUE (view->performGraphAction (1205));
    EXPECT_EQ (items().back().pageId, "e");
    // The chosen page also becomes the active one, although it is hidden.
    EXPECT_EQ (document.frontPanel.activePageId, "e");
    EXPECT_EQ (submittedNames.back(), "Add Front Panel Control");

    // Gain is deselected first, so the next command adds a control for Pan alone and leaves Gain's
    // on page "e".
    view->setNodeComponentSelected (component (*gain), false);
    view->setNodeComponentSelected (component (*pan), true);
    ASSERT_TRUE (view->addSelectionToFrontPanel ("no-such-page"));
    EXPECT_EQ (items().back().pageId, "main");
    EXPECT_EQ (items().back().targetNodeName, "Pan");
}

TEST_F (FrontPanelCommandTest, AControlAlreadyOnThePageKeepsItsPlaceAndAnotherPageGetsANewOne)
{
    auto gain = addModule ("Gain", 0, 0);
    rebuild();
    ns::FrontPanelPage two;
    two.id = "two";
    document.frontPanel.pages.push_back (two);
    view->setNodeComponentSelected (component (*gain), true);
    ASSERT_TRUE (view->addSelectionToFrontPanel ("main"));

    // Changing the item through the reference stands for a user who moved, reordered and hid the
    // control. The checks after each command read items() afresh, since a command may rebuild the
    // vector and leave this reference dangling.
    auto& item = items().front();
    item.x = 400.0f;
    item.y = 300.0f;
    item.order = 7;
    item.visible = false;
    // Adding a control to the page it is already on succeeds without a second item: it becomes
    // visible again and stays at (400, 300).
    ASSERT_TRUE (view->addSelectionToFrontPanel ("main"));
    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (juce::Point<float> (items().front().x, items().front().y), juce::Point<float> (400.0f, 300.0f));
    EXPECT_TRUE (items().front().visible);

    // Another page does not get a copy. The single item moves over, so the count stays at one and
    // its place is worked out anew for the new page.
    ASSERT_TRUE (view->addSelectionToFrontPanel ("two"));
    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (items().front().pageId, "two");
    // Its order counts itself among that page's items already: 7 + 1; on the empty page the first
    // cell of the grid is free.
    EXPECT_EQ (items().front().order, 8);
    EXPECT_EQ (juce::Point<float> (items().front().x, items().front().y), juce::Point<float> (0.0f, 0.0f));
}

//==============================================================================
TEST_F (FrontPanelCommandTest, ACommitRecordsOnlyARealChangeAndUndoRestoresTheSnapshot)
{
    // A copy, not a reference: the commit compares it with the live panel, and a reference would
    // always equal the panel and hide every change.
    auto before = document.frontPanel;
    view->commitFrontPanelChange ("Move Control", before, false);
    EXPECT_TRUE (submittedNames.empty()) << "nothing changed";

    // The panel is edited first and committed afterwards; the commit takes the earlier state from
    // `before` and the new one from the document itself.
    document.frontPanel.canvas.width = 1200.0f;
    view->commitFrontPanelChange ("Resize Panel", before, false);
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Resize Panel" });
    EXPECT_EQ (submittedKinds.back(), ui::GraphEditStateChange::FrontPanel);
    EXPECT_EQ (submittedSizes.back(), 1);
    EXPECT_EQ (documentChanges, std::vector<bool> { false });

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (document.frontPanel.canvas.width, 900.0f);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (document.frontPanel.canvas.width, 1200.0f);
    // The commit, the undo and the redo each call the hook once, all with the false that was given
    // to the commit.
    EXPECT_EQ (documentChanges, (std::vector<bool> { false, false, false }));

    view->setPatchDocument (nullptr, nullptr);
    // `before` still differs from the document's panel in width, yet with no panel attached there
    // is nothing to compare or restore, so the count of submitted steps stays at one.
    view->commitFrontPanelChange ("Without Panel", before, true);
    EXPECT_EQ (submittedNames.size(), 1u);
}

TEST_F (FrontPanelCommandTest, ADocumentChangeNormalisesTheDocumentAndCallsTheHook)
{
    document.metadata.title = "  Hall  ";
    document.metadata.category = "";
    // A NaN fails every ordinary range comparison, so it has to be caught on its own; the width
    // falls back to 900.
    document.frontPanel.canvas.width = std::numeric_limits<float>::quiet_NaN();
    // Each size shows a different rule: 10000 is cut to 8192 while its height of 300 stays, {500,
    // 0} becomes {0, 0} because one side is zero, and 640 by 480 is kept as it is.
    document.operateViewSize = { 10000, 300 };
    document.layoutViewSize = { 500, 0 };
    document.graphViewSize = { 640, 480 };
    view->notifyDocumentChanged (true);

    EXPECT_EQ (document.metadata.title, "Hall");
    EXPECT_EQ (document.metadata.category, "misc");
    EXPECT_EQ (document.frontPanel.canvas.width, 900.0f);
    EXPECT_EQ (document.operateViewSize, (ns::EditorViewSize { 8192, 300 }));
    EXPECT_EQ (document.layoutViewSize, (ns::EditorViewSize { 0, 0 }));
    EXPECT_EQ (document.graphViewSize, (ns::EditorViewSize { 640, 480 }));
    EXPECT_EQ (documentChanges, std::vector<bool> { true });

    // Without a document a front panel alone is still cleaned, and the hook still hears of it.
    ns::FrontPanelState loose;
    loose.canvas.height = -5.0f;
    view->setPatchDocument (nullptr, &loose);
    view->notifyDocumentChanged (false);
    EXPECT_EQ (loose.canvas.height, 220.0f);
    // This also detaches `loose`, a local that ends with the test body while the view lives on
    // until TearDown.
    view->setPatchDocument (nullptr, nullptr);
    view->notifyDocumentChanged (false);
    EXPECT_EQ (documentChanges, (std::vector<bool> { true, false, false }));
}

//==============================================================================
TEST_F (FrontPanelCommandTest, RenamesAreCleanedAndRefusedWhenEmptyUnchangedOrTaken)
{
    auto gain = addModule ("Gain", 0, 0);
    auto pan = addModule ("Pan", 0, 300);
    rebuild();
    RecordingListener listener;
    graph.addListener (&listener);

    struct Case { const char* text; bool renamed; const char* name; };
    // The rows run in order on the same module, each starting from the name the last one left.
    // "a.b c" loses its dot and blank and becomes "abc"; " a.b\tc " then cleans to the same name
    // and is refused as unchanged. The last row can take "Gain" again because the module gave that
    // name up in the first.
    const Case cases[] {
        { "a.b c", true, "abc" }, { "abc", false, "abc" }, { " a.b\tc ", false, "abc" }, { "Pan", false, "abc" },
        { " . ", false, "abc" }, { "", false, "abc" }, { "Gain", true, "Gain" },
    };
    for (const auto& c : cases)
    {
        // Clearing per row ties the count below to one rename: exactly one pin event if it
        // happened and none if it was refused.
        listener.events.clear();
        EXPECT_EQ (view->renameNode (*gain, c.text), c.renamed) << c.text;
        EXPECT_EQ (gain->name, c.name) << c.text;
        EXPECT_EQ (std::count (listener.events.begin(), listener.events.end(), GraphEventKind::pinsChanged), c.renamed ? 1 : 0) << c.text;
    }
    EXPECT_EQ (pan->name, "Pan");
    // The listener is a local, so it must leave the graph before the test body ends.
    graph.removeListener (&listener);

    auto loose = makeNode (graph, {}, "Loose");
    loose->ownerGraph = nullptr;
    EXPECT_FALSE (view->renameNode (*loose, "Free")) << "belongs to no graph";
}

TEST_F (FrontPanelCommandTest, ControlsFollowARenamedModule)
{
    auto gain = addModule ("Gain", 0, 0);
    auto pan = addModule ("Pan", 0, 300);
    rebuild();
    view->selectAll();
    ASSERT_TRUE (view->addSelectionToFrontPanel ("main"));
    // Drops the entry made by adding the controls, so the vector afterwards shows what the rename
    // alone reported.
    documentChanges.clear();

    ASSERT_TRUE (view->renameNode (*gain, "Level"));
    EXPECT_EQ (items()[0].targetNodeName, "Level");
    // The id is made from the module's name, so it changes along with the target: "fp-gain-value"
    // becomes "fp-level-value". Code that kept the old id across a rename would no longer find the
    // item.
    EXPECT_EQ (items()[0].id, "fp-level-value");
    EXPECT_EQ (items()[1].targetNodeName, "Pan");
    EXPECT_EQ (documentChanges, std::vector<bool> { true });
    EXPECT_EQ (submittedNames.size(), 1u) << "a rename is not undoable";
}

TEST_F (FrontPanelCommandTest, TheNameEditorReportsATakenNameOnACard150High)
{
    auto gain = addModule ("Gain", 0, 0);
    auto pan = addModule ("Pan", 0, 300);
    rebuild();
    auto* node = component (*gain);
    ASSERT_TRUE (node->beginNameEdit (makeMouseEvent (*node, node->getTitleBounds().getCentre().toFloat())));
    // The dot is removed before the name is looked up, so "P.an" clashes with Pan, and the notice
    // shows the cleaned name, not the typed text.
    node->getNameEditor()->setText ("P.an");
    EXPECT_FALSE (node->endNameEdit (true));
    EXPECT_EQ (gain->name, "Gain");

    auto* notice = dynamic_cast<ui::GraphDialogOverlay*> (view->getDialogOverlay());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getModel().title, "Module name already used");
    EXPECT_EQ (notice->getModel().message, "Pan");
    EXPECT_FALSE (notice->getModel().showCancel);
    EXPECT_EQ (notice->getModel().height, 150);
    EXPECT_EQ (notice->getCardBounds().getHeight(), 192) << "tall enough for its message";

    // A name that only loses blanks and dots is no new name: no message.
    notice->closeWithDialogResult (true);
    // Waiting until the first notice is gone matters for the check below: an overlay still closing
    // would look like a new message for the next edit.
    ASSERT_TRUE (pumpUntil ([&] { return view->getDialogOverlay() == nullptr; }));
    ASSERT_TRUE (node->beginNameEdit (makeMouseEvent (*node, node->getTitleBounds().getCentre().toFloat())));
    node->getNameEditor()->setText ("Ga in");
    EXPECT_FALSE (node->endNameEdit (true));
    EXPECT_EQ (view->getDialogOverlay(), nullptr);

    ASSERT_TRUE (node->beginNameEdit (makeMouseEvent (*node, node->getTitleBounds().getCentre().toFloat())));
    node->getNameEditor()->setText ("Drive");
    EXPECT_TRUE (node->endNameEdit (true));
    EXPECT_EQ (gain->name, "Drive");
}

//==============================================================================
TEST_F (FrontPanelCommandTest, CallsFromTheRenderThreadLeaveTheirEffectsToTheMessageThread)
{
    auto gain = addModule ("Gain", 0, 0);
    auto pan = addModule ("Pan", 0, 300);
    rebuild();
    RecordingListener listener;
    graph.addListener (&listener);
    std::vector<bool> hookOnMessageThread;
    // This replaces the fixture's hook, so documentChanges stays empty here; what is noted instead
    // is which thread each call came on.
    view->hooks.onDocumentChanged = [&] (bool)
    {
        hookOnMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
    };
    const auto before = document.frontPanel;
    document.frontPanel.accent = 0xFF112233u;

    // Both start as the opposite of what is expected, so a thread that never reached the calls
    // cannot pass.
    bool takenRename = true, freeRename = false;
    std::thread renderThread ([&]
    {
        // The calls are made with modelLock held, so they must not wait for the message thread,
        // which is itself blocked in join() below.
        const juce::ScopedLock frame (view->modelLock);
        takenRename = view->renameNode (*gain, "Pan");
        freeRename = view->renameNode (*gain, "Level");
        view->notifyDocumentChanged (true);
        view->commitFrontPanelChange ("Accent", before, true);
    });
    // Until join() returns, the message thread runs no messages. The checks that follow therefore
    // see the time between posting and carrying out: both answers are given, but name, events,
    // hook and undo steps are untouched.
    renderThread.join();

    EXPECT_FALSE (takenRename);
    EXPECT_TRUE (freeRename) << "answered from the names at the time of the call";
    EXPECT_EQ (gain->name, "Gain") << "renamed on the message thread";
    EXPECT_TRUE (listener.events.empty());
    EXPECT_TRUE (hookOnMessageThread.empty());
    EXPECT_TRUE (submittedNames.empty());

    ASSERT_TRUE (pumpUntil ([&] { return gain->name == "Level" && ! submittedNames.empty() && hookOnMessageThread.size() >= 2; }));
    // Only the panel change becomes an undo step; the rename has been carried out by now but
    // leaves none.
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Accent" });
    EXPECT_NE (std::find (listener.events.begin(), listener.events.end(), GraphEventKind::pinsChanged), listener.events.end());
    EXPECT_TRUE (std::all_of (hookOnMessageThread.begin(), hookOnMessageThread.end(), [] (bool b) { return b; }));
    graph.removeListener (&listener);

    // A view gone before the posted work runs: the work is dropped.
    std::thread lateThread ([&]
    {
        view->renameNode (*gain, "Late");
        view->notifyDocumentChanged (true);
    });
    // The rename to "Late" and the notification are now posted but not yet run, and the view is
    // destroyed before any message is handled.
    lateThread.join();
    const auto hookCalls = hookOnMessageThread.size();
    history.clearUndoHistory();
    view.reset();
    // Gives the posted work its chance to run. Without this pump the two checks below would pass
    // even if the work still acted on the destroyed view.
    pumpFor (50);
    EXPECT_EQ (gain->name, "Level");
    EXPECT_EQ (hookOnMessageThread.size(), hookCalls);
}

//==============================================================================
class FrontPanelSourceRevealTest : public FrontPanelCommandTest
{
protected:
    // Modules spread far enough that the middle one can be centred in any view.
    void buildSpreadGraph()
    {
        // Corner and Far put the target near the middle of the graph: x 1000 is halfway between
        // -1500 and 3500, and y 700 is close to the halfway 750. That leaves room to scroll on all
        // sides.
        addModule ("Corner", -1500, -1500);
        target = addModule ("Target", 1000, 700);
        addModule ("Far", 3500, 3000);
        rebuild();
        // The item is written straight into the panel, with no command or undo step. It is tied to
        // its module only by the name "Target".
        ns::FrontPanelItem item;
        item.id = "fp-target-value";
        item.targetNodeName = "Target";
        item.parameterKey = "value";
        items().push_back (item);
    }

    juce::Point<float> targetCentreInView() const
    {
        const auto* node = view->findNodeComponent (target->id);
        // Half the component's size is added in graph units before the conversion, so the result
        // follows both scroll position and zoom.
        return view->graphToView (node->getGraphPosition() + node->getLocalBounds().toFloat().getCentre());
    }

    std::shared_ptr<TestNode> target;
};

TEST_F (FrontPanelSourceRevealTest, TheModuleLandsInTheMiddleOfTheGraphAreaAtAnyZoom)
{
    buildSpreadGraph();
    view->setFrontPanelViewMode (EditorViewMode::operate);
    for (const auto zoom : { 1.0f, 0.5f, 1.75f })
    {
        view->setZoom (zoom);
        // Selecting everything first makes the selection check meaningful: revealing has to narrow
        // it to the target, and not merely add the target to it.
        view->selectAll();
        ASSERT_TRUE (view->showFrontPanelItemSourceInGraph ("fp-target-value"));
        EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph);
        EXPECT_EQ (view->getSelectedNodeComponents(), std::vector<ui::NodeComponent*> { view->findNodeComponent (target->id) });

        // The module is centred in the part left free by the scroll bars. A bar 10 pixels wide
        // shifts that centre by 5, well beyond the tolerance of 0.5, so ignoring the bars would
        // fail.
        auto area = view->getLocalBounds().toFloat();
        if (view->getVerticalScrollBar().isVisible())
            area.removeFromRight (static_cast<float> (view->getVerticalScrollBar().getWidth()));
        if (view->getHorizontalScrollBar().isVisible())
            area.removeFromBottom (static_cast<float> (view->getHorizontalScrollBar().getHeight()));
        const auto centre = targetCentreInView();
        EXPECT_NEAR (centre.x, area.getCentreX(), 0.5f) << "zoom " << zoom;
        EXPECT_NEAR (centre.y, area.getCentreY(), 0.5f) << "zoom " << zoom;
    }
}

TEST_F (FrontPanelSourceRevealTest, TheCanvasGraphAreaIsCentredToo)
{
    // Set up before the renderer is switched on, so that the view can obtain a canvas without a
    // real one.
    ScopedFakeCanvasMaker maker;
    view->setBounds (0, 0, 1000, 700);
    view->setUseGpuRenderer (true);
    ASSERT_TRUE (view->isGpuRendererActive());
    buildSpreadGraph();
    view->setZoom (1.5f);

    ASSERT_TRUE (view->showFrontPanelItemSourceInGraph ("fp-target-value"));
    const auto area = view->computeLayoutRegions().graphArea;
    // Ensures that the graph area does not start at the view's left edge, so this test really
    // exercises a region other than the plain view bounds.
    ASSERT_GT (area.getX(), 0.0f) << "the module dock sits left of the graph area";
    const auto centre = targetCentreInView();
    EXPECT_NEAR (centre.x, area.getCentreX(), 0.5f);
    EXPECT_NEAR (centre.y, area.getCentreY(), 0.5f);
}

TEST_F (FrontPanelSourceRevealTest, ItemsWithoutAModuleRevealNothingAndSubmoduleScopesAskTheEditor)
{
    buildSpreadGraph();
    EXPECT_FALSE (view->showFrontPanelItemSourceInGraph ("fp-unknown"));
    // Unlike the view's renameNode(), this changes only the module. The item goes on naming
    // "Target", which no longer exists, so the lookup fails.
    setUniqueName (*target, "Renamed");   // outside the view: the item no longer finds it
    EXPECT_FALSE (view->showFrontPanelItemSourceInGraph ("fp-target-value"));

    Graph inner;
    view->setScopeGraph (&inner);
    EXPECT_FALSE (view->showFrontPanelItemSourceInGraph ("fp-target-value")) << "no editor hook";
    juce::String askedFor;
    view->hooks.revealNodeInScope = [&] (const juce::String& itemId) { askedFor = itemId; };
    // This succeeds although the item's target name is still out of date: in a submodule's scope
    // the view passes the item id to the hook and does not look for the module itself.
    EXPECT_TRUE (view->showFrontPanelItemSourceInGraph ("fp-target-value"));
    EXPECT_EQ (askedFor, "fp-target-value");

    view->setPatchDocument (nullptr, nullptr);
    // The hook and the inner scope are still set, so it is the absent panel alone that makes this
    // call fail.
    EXPECT_FALSE (view->showFrontPanelItemSourceInGraph ("fp-target-value"));
}

} // namespace
} // namespace nimbrel::test
