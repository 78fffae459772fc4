// The editor window's scope stack on a patch with a submodule inside a submodule: the navigator,
// node positions kept per level, edits named and undone in their own scope, reloads while nested,
// and the way back when the submodule a shown scope belongs to is deleted.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "NestedPatchFixtures.h"
#include "Snapshots.h"
#include "TestWindow.h"

#include "processors/ProcessorRegistry.h"
#include "ui/components/GraphDialogOverlay.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;

// A submodule of a graph by its module name, or null.
std::shared_ptr<np::SubmoduleProcessor> scopesSubmoduleNamed (lw::Graph& graph, const std::string& name)
{
    // The search goes by the module name, not by the title in submoduleName. The first module with
    // that name decides: if it is not a submodule, the cast gives null and the loop does not look
    // further.
    for (const auto& module : lw::snapshotProcessors (graph))
        if (module->name == name)
            return std::dynamic_pointer_cast<np::SubmoduleProcessor> (module);
    return nullptr;
}

lw::Uuid scopesModuleIdNamed (lw::Graph& graph, const std::string& name)
{
    for (const auto& module : lw::snapshotProcessors (graph))
        if (module->name == name)
            return module->id;
    // A name that is not found gives a default-constructed id instead of a failure, so callers
    // check what they look up with it.
    return {};
}

juce::StringArray scopeSelectorTexts (juce::ComboBox& selector)
{
    juce::StringArray texts;
    for (int index = 0; index < selector.getNumItems(); ++index)
        texts.add (selector.getItemText (index));
    return texts;
}

// The processor holds AIn1 -> GainA -> Sub -> AOut1, Sub holds InnerSub (see NestedPatchFixtures.h).
class EditorScopes : public EditorTest
{
protected:
    void SetUp() override
    {
        // The nested patch is built and titled before the editor opens, so the window's first view
        // already starts from the finished graph.
        EditorTest::SetUp();
        buildNestedPatch (processor->getGraph());
        findNestedSubmodules();
        openEditor().setSize (1000, 600);
    }

    // The submodules of the nested patch, titled as their module names.
    void findNestedSubmodules()
    {
        // Fills sub and innerSub by module name, from the outside in, since InnerSub is searched
        // in Sub's own graph. A test that replaces the patch has to call it again, because the old
        // pointers then belong to modules of the previous graph.
        sub = scopesSubmoduleNamed (processor->getGraph(), "Sub");
        ASSERT_NE (sub, nullptr);
        innerSub = scopesSubmoduleNamed (sub->innerGraph(), "InnerSub");
        ASSERT_NE (innerSub, nullptr);
        // The level titles and undo names are made from submoduleName, so it is set here to the
        // text the tests expect.
        sub->submoduleName = "Sub";
        innerSub->submoduleName = "InnerSub";
    }

    void enterBoth()
    {
        // Has to start at the root: the two steps add one level each, and only from one open level
        // do they end at the three checked below. The outer submodule comes first because InnerSub
        // lies in its graph.
        window->enterSubmodule (*sub);
        window->enterSubmodule (*innerSub);
        ASSERT_EQ (window->getScopeStack().size(), 3u);
    }

    // Adds a gain module to the shown graph the way the view's add-module menu does.
    void addGainInView()
    {
        // The processor is created for the graph the view shows at this moment, so the same call
        // edits the root or a submodule depending on where the test has navigated.
        auto gain = Quorvane::Nimbrel::Processors::createProcessor ("GainProcessor", view().getGraph());
        lw::initialiseNewNode (*gain);
        view().addNodeUndoable (gain, { 40.0f, 40.0f });
    }

    [[nodiscard]] juce::String shownDialogMessage() const
    {
        // With no overlay, or an overlay of another kind, the text is empty, so a comparison with
        // an expected message fails instead of reading through null.
        const auto* dialog = dynamic_cast<ui::GraphDialogOverlay*> (view().getDialogOverlay());
        return dialog != nullptr ? juce::String (dialog->getModel().message) : juce::String();
    }

    // Shared ownership keeps both modules alive after a test removes them from their graph. Tests
    // that need the old patch released reset them.
    std::shared_ptr<np::SubmoduleProcessor> sub, innerSub;
};

TEST_F (EditorScopes, TwoNestedSubmodulesListEveryLevelWithTheNavigatorOnlyWhileNested)
{
    auto& upButton = window->getUpButton();
    auto& selector = window->getScopeSelector();
    EXPECT_FALSE (upButton.isVisible());
    EXPECT_FALSE (selector.isVisible());

    enterBoth();
    EXPECT_EQ (scopeSelectorTexts (selector), juce::StringArray ({ "Patch - level 0", "Sub - level 1", "InnerSub - level 2" }));
    // Item ids are the level plus one: level 2 has id 3, and the root has id 1.
    EXPECT_EQ (selector.getSelectedId(), 3);
    EXPECT_EQ (view().getGraph(), &innerSub->innerGraph());
    EXPECT_EQ (view().getNodeComponents().size(), 3u) << "IN, DeepGain and OUT";
    ASSERT_TRUE (upButton.isVisible() && selector.isVisible());
    // Right of the view's own Menu button (8, 8, 80 x 32), which stays uncovered.
    EXPECT_EQ (upButton.getBounds(), juce::Rectangle<int> (88 + 12, 8, 54, 24) + view().getPosition());
    // 88 is the right edge of the Menu button (8 + 80). The up button covers x from 100 to 154 and
    // the selector begins at 160, which leaves 6 pixels between them. Both are children of the
    // window, so the view's position is added to coordinates given within the view.
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (88 + 72, 8, 220, 24) + view().getPosition());
    EXPECT_FALSE (upButton.getBounds().toFloat().intersects (view().getMenuButtonBounds() + view().getPosition().toFloat()));

    const auto crumbs = view().hooks.getScopeBreadcrumbs();
    EXPECT_TRUE (crumbs.valid);
    EXPECT_EQ (crumbs.names, (std::vector<std::string> { "Patch - level 0", "Sub - level 1", "InnerSub - level 2" }));

    // triggerClick posts the click to the message loop, so the stack changes only while messages
    // are pumped.
    upButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return window->getScopeStack().size() == 2; }));
    EXPECT_EQ (view().getGraph(), &sub->innerGraph());
    EXPECT_EQ (selector.getSelectedId(), 2);

    // By default the selection change is also notified asynchronously, hence the wait below.
    selector.setSelectedId (1);   // as the user picking the root in the list
    ASSERT_TRUE (pumpUntil ([&] { return window->getScopeStack().size() == 1; }));
    EXPECT_EQ (view().getGraph(), &processor->getGraph());
    EXPECT_FALSE (upButton.isVisible());
    EXPECT_FALSE (selector.isVisible());
}

TEST_F (EditorScopes, TheCanvasBreadcrumbMovesArePostedAndIgnoreLevelsThatAreNotOpen)
{
    enterBoth();
    // With three levels open the valid ones are 0 to 2. After the pump the stack has gone from 3
    // to 2, which is the single step up alone, so the request for level 7 changed nothing.
    view().hooks.navigateToScope (7);
    view().hooks.navigateScopeUp();
    EXPECT_EQ (window->getScopeStack().size(), 3u) << "posted, not run inside the canvas's call";
    pumpPendingMessages();
    EXPECT_EQ (window->getScopeStack().size(), 2u);
    EXPECT_EQ (view().getGraph(), &sub->innerGraph());

    // A front-panel item's source is shown from the root, where the front panel's modules are.
    view().hooks.revealNodeInScope ("any-item");
    // The reveal is posted like the moves above, so Sub is still shown until the messages run.
    EXPECT_EQ (window->getScopeStack().size(), 2u);
    pumpPendingMessages();
    EXPECT_EQ (window->getScopeStack().size(), 1u);
    EXPECT_EQ (view().getGraph(), &processor->getGraph());
}

TEST_F (EditorScopes, LeavingALevelKeepsItsNodePositionsForTheNextVisit)
{
    enterBoth();
    const auto deepGainId = scopesModuleIdNamed (innerSub->innerGraph(), "DeepGain");
    auto* node = view().findNodeComponent (deepGainId);
    ASSERT_NE (node, nullptr);
    view().setNodeComponentPosition (*node, { 321.0f, 123.0f });
    // Read after the node was moved, so the rise checked below comes from leaving the level and
    // not from the move itself.
    const auto stateRevision = processor->getStateRevision();

    window->navigateToScopeLevel (1);
    EXPECT_GT (processor->getStateRevision(), stateRevision) << "the host state saves the new position";
    window->navigateToScopeLevel (0);
    window->enterSubmodule (*sub);
    window->enterSubmodule (*innerSub);

    // The component is looked up again by id because the view has shown other graphs in between;
    // the earlier pointer must not be used any more.
    node = view().findNodeComponent (deepGainId);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getGraphPosition(), juce::Point<float> (321.0f, 123.0f));
}

TEST_F (EditorScopes, EditsAreNamedWithTheirScopeAndAnUnnamedSubmoduleAsSubmodule)
{
    struct Case
    {
        std::string outerName;
        juce::String levelOneText;
        juce::String undoName;
    };
    for (const auto& [outerName, levelOneText, undoName] :
         { Case { "Sub", "Sub - level 1", "Add Module - Patch > Sub > InnerSub" },
           Case { "", "Submodule - level 1", "Add Module - Patch > Submodule > InnerSub" } })
    {
        SCOPED_TRACE (outerName);
        // The second round begins with three levels open from the first, and enterBoth needs the
        // root. The rename also happens before entering, so the titles are made from the new name.
        window->navigateToScopeLevel (0);
        sub->submoduleName = outerName;
        enterBoth();
        EXPECT_EQ (window->getScopeSelector().getItemText (1), levelOneText);

        // Counted afresh in each round, since the gain added in the first round stays in InnerSub.
        const auto modulesBefore = innerSub->innerGraph().nodes.size();
        addGainInView();
        EXPECT_EQ (innerSub->innerGraph().nodes.size(), modulesBefore + 1);
        EXPECT_EQ (processor->undoDescription(), undoName);
    }

    window->navigateToScopeLevel (0);
    auto& document = processor->getPatchDocument();
    view().setPatchDocument (&document, &document.frontPanel);
    // A copy of the panel before the change. The document is edited in place and the commit is
    // handed the old value. The entry is then named after Layout instead of a path of submodules.
    const auto before = document.frontPanel;
    document.frontPanel.canvas.width = 1200.0f;
    view().commitFrontPanelChange ("Resize Panel", before, true);
    EXPECT_EQ (processor->undoDescription(), "Resize Panel - Layout");
}

TEST_F (EditorScopes, UndoElsewhereThanTheEditsScopeSaysWhereAndUndoInItsShownScopeSaysNothing)
{
    window->enterSubmodule (*sub);
    addGainInView();
    const auto withGain = sub->innerGraph().nodes.size();
    // Leaves Sub, so that the undo that follows takes effect in a graph that is not on screen.
    window->navigateToScopeLevel (0);

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (sub->innerGraph().nodes.size(), withGain - 1) << "undone in the submodule, not in the shown root";
    EXPECT_EQ (view().getUndoNoticeText(), "Undid \"Add Module\" in Patch > Sub");
    // The time left until the notice expires. The cast makes the subtraction signed, so an expiry
    // already past would give a negative number instead of wrapping. The 300 ms of tolerance cover
    // the time since the undo.
    const auto shownFor = static_cast<juce::int64> (view().getUndoNoticeExpiryMs()) - juce::Time::getMillisecondCounter();
    EXPECT_NEAR (static_cast<double> (shownFor), 3600.0, 300.0) << "the default notice duration";
    EXPECT_FLOAT_EQ (view().getUndoNoticeScale(), 1.2f);

    ASSERT_TRUE (processor->redo());
    EXPECT_EQ (sub->innerGraph().nodes.size(), withGain);
    EXPECT_EQ (view().getUndoNoticeText(), "Redid \"Add Module\" in Patch > Sub");

    // Shown in Edit Graph View, the undo is on screen: no notice, and the view shows the result.
    window->enterSubmodule (*sub);
    view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    const auto expiry = view().getUndoNoticeExpiryMs();
    // Lets the millisecond clock move on, so that a notice wrongly shown by the undo would get a
    // different expiry and be noticed.
    juce::Thread::sleep (5);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (view().getUndoNoticeExpiryMs(), expiry);
    EXPECT_EQ (view().getNodeComponents().size(), withGain - 1);
}

TEST_F (EditorScopes, TheModuleFilterOffersPortModulesOnlyWhereTheyBelong)
{
    struct Expectation
    {
        const char* type;
        bool atRoot;
        bool nested;
    };
    const Expectation expectations[] { { "AudioIn1NodeProcessor", true, false },
                                       { "AudioOutNodeProcessor", true, false },
                                       { "SubmoduleAudioInputProcessor", false, true },
                                       { "SubmoduleParameterOutputProcessor", false, true },
                                       { "GainProcessor", true, true } };
    for (const auto& [type, atRoot, nested] : expectations)
    {
        SCOPED_TRACE (type);
        // The round before ended inside Sub, and acceptsModuleType answers for the graph that is
        // shown.
        window->navigateToScopeLevel (0);
        EXPECT_EQ (view().acceptsModuleType (type), atRoot);
        window->enterSubmodule (*sub);
        EXPECT_EQ (view().acceptsModuleType (type), nested);
    }
}

TEST_F (EditorScopes, APatchLoadOrStateRestoreWhileNestedLeavesOnlyTheRoot)
{
    // Saved while the patch contains Sub, so the restore also tests that the levels close when the
    // incoming patch has submodules of its own.
    const auto savedNested = saveState (*processor);
    const std::pair<const char*, std::function<void()>> reloads[] {
        { "patch load", [&] { ASSERT_TRUE (processor->loadFactoryInitPreset()); } },
        { "state restore", [&] { restoreState (*processor, savedNested); } },
    };

    for (const auto& [reloadName, reload] : reloads)
    {
        SCOPED_TRACE (reloadName);
        window->navigateToScopeLevel (0);
        // The previous round may have left a patch without Sub. Building only then avoids a second
        // set of modules with the same names.
        if (scopesSubmoduleNamed (processor->getGraph(), "Sub") == nullptr)
            buildNestedPatch (processor->getGraph());
        findNestedSubmodules();
        enterBoth();

        // The window learns of the new graph on the processor's timer, as in a host.
        const auto revision = processor->getPatchLoadRevision();
        reload();
        // The test lets go of the old modules, so it does not keep them alive artificially while
        // the window finds its way back.
        sub.reset();
        innerSub.reset();
        // Both conditions are needed: the revision tells that the processor has taken the new
        // patch, the stack size that the window has reacted to it.
        ASSERT_TRUE (pumpUntil ([&] { return processor->getPatchLoadRevision() != revision && window->getScopeStack().size() == 1; }));

        EXPECT_EQ (view().getGraph(), &processor->getGraph());
        EXPECT_EQ (view().getNodeComponents().size(), processor->getGraph().nodes.size());
        EXPECT_FALSE (window->getUpButton().isVisible());
        EXPECT_FALSE (window->getScopeSelector().isVisible());
        EXPECT_EQ (window->getScopeSelector().getNumItems(), 1);
    }
}

TEST_F (EditorScopes, ClosingAndReopeningTheWindowKeepsEarlierEditsUndoable)
{
    window->enterSubmodule (*sub);
    addGainInView();
    const auto withGain = sub->innerGraph().nodes.size();

    // The gain was added through the previous window's view. The undo has to work without that
    // view, and its notice has to appear in the new one.
    openEditor().setSize (1000, 600);
    EXPECT_EQ (window->getScopeStack().size(), 1u);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (sub->innerGraph().nodes.size(), withGain - 1);
    EXPECT_EQ (view().getUndoNoticeText(), "Undid \"Add Module\" in Patch > Sub");
}

//==============================================================================
// A shown scope whose submodule is deleted.

TEST_F (EditorScopes, AnEditInAScopeWhoseSubmoduleIsGoneIsDroppedAndTheViewGoesBackToWhatResolves)
{
    enterBoth();
    const auto undoBefore = processor->undoDescription();
    // The view goes on showing InnerSub's graph after the removal, so the module that owns this
    // graph must stay alive.
    const auto keptAlive = innerSub;
    // Removed directly from the graph, past the view and the undo history, so the window still
    // believes the scope is open when the edit arrives.
    sub->innerGraph().removeNode (innerSub->id);
    const auto deepModules = innerSub->innerGraph().nodes.size();

    addGainInView();
    EXPECT_EQ (innerSub->innerGraph().nodes.size(), deepModules) << "the edit was dropped";
    EXPECT_EQ (processor->undoDescription(), undoBefore) << "and not recorded";

    ASSERT_TRUE (pumpUntil ([&] { return window->getScopeStack().size() == 2; }));
    EXPECT_EQ (view().getGraph(), &sub->innerGraph()) << "Sub still resolves";
    EXPECT_EQ (shownDialogMessage(),
               "\"Add Module\" was not made: the submodule \"InnerSub\" is no longer part of the patch, so the view went "
               "back to Patch > Sub.");
}

TEST_F (EditorScopes, UndoAtAnotherLevelThatDeletesTheShownSubmoduleBringsTheViewBackToTheRoot)
{
    auto added = std::dynamic_pointer_cast<np::SubmoduleProcessor> (
        Quorvane::Nimbrel::Processors::createProcessor ("SubmoduleProcessor", &processor->getGraph()));
    lw::initialiseNewNode (*added);
    added->submoduleName = "Fresh";
    // Added at the root as an undoable edit and only then entered, so undoing it deletes the
    // submodule whose graph is on screen.
    view().addNodeUndoable (added, { 60.0f, 60.0f });
    window->enterSubmodule (*added);
    ASSERT_EQ (window->getScopeStack().size(), 2u);

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (view().getUndoNoticeText(), "Undid \"Add Module\" in Patch");
    ASSERT_TRUE (pumpUntil ([&] { return window->getScopeStack().size() == 1; }));
    EXPECT_EQ (view().getGraph(), &processor->getGraph());
    EXPECT_EQ (view().findNodeComponent (added->id), nullptr);
    EXPECT_TRUE (shownDialogMessage().contains ("\"Fresh\" is no longer part of the patch"));

    ASSERT_TRUE (processor->redo());
    EXPECT_NE (view().findNodeComponent (added->id), nullptr) << "redo at the shown root brings it back";
    window->enterSubmodule (*added);
    EXPECT_EQ (window->getScopeStack().size(), 2u);
}

TEST_F (EditorScopes, TheRefreshLeavesScopesDeletedFromOutsideTheView)
{
    enterBoth();
    // Sub owns InnerSub's graph, which is on screen when Sub is removed from the root.
    const auto keptAlive = sub;
    processor->getGraph().removeNode (sub->id);

    window->refreshFromProcessor();
    EXPECT_EQ (window->getScopeStack().size(), 1u);
    EXPECT_EQ (view().getGraph(), &processor->getGraph());
    EXPECT_FALSE (window->getUpButton().isVisible());
    // The message names Sub, the outermost submodule that is missing, although InnerSub was the
    // one shown: without Sub nothing below it resolves, so both levels close at once.
    EXPECT_EQ (shownDialogMessage(), "The submodule \"Sub\" is no longer part of the patch, so the view went back to Patch.");

    // The view's records of the root are still captured once it shows the root again.
    const auto revision = processor->getStateRevision();
    // Any module of the root will do, so the first one is taken.
    auto* node = view().getNodeComponents().begin()->second.get();
    view().setNodeComponentPosition (*node, { 7.0f, 9.0f });
    window->refreshFromProcessor();
    EXPECT_GT (processor->getStateRevision(), revision);
}

TEST_F (EditorScopes, TheNestedViewWithItsNavigatorOnScreen)
{
    if (! hasTestDisplay())
        GTEST_SKIP() << "needs a display";

    enterBoth();
    TestWindow shown (*window, { 30, 30, 1000, 600 });
    // isShowing also requires the parents to be visible on screen, unlike the isVisible checks in
    // the tests that run without a display.
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->getScopeSelector().isShowing(); }));
    const auto file = saveSnapshot (shown.snapshot(), "editor-nested-scope-navigator");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

} // namespace
} // namespace nimbrel::test
