// The editor window's own commands and the add-module menu, on a real processor: what the menu
// offers in each scope and how it is laid out, the module it creates as one undo step, the Clear
// confirmation, the switches the commands flip, and what the window's own menu offers and ticks
// without the canvas.

#include "EditorTestSupport.h"
#include "FakeGraphCanvas.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"

#include "plugin/BuildInfo.h"
#include "plugin/HostParameters.h"
#include "ui/components/GraphDialogOverlay.h"
#include "ui/editor/EditorScopes.h"

#include <map>
#include <utility>
#include <set>
#include <string>

namespace nimbrel::test
{
namespace
{

using CommandAction = Quorvane::Nimbrel::UI::GraphViewComponent::GraphAction;
using CommandMenu = Quorvane::Nimbrel::UI::GraphEditor::AddModuleMenu;

// Port types that belong inside a submodule. The first menu test wants a count of 0 of them at the
// root and all 6 inside, so the numbers there change together with this list.
const std::set<std::string> commandsSubmodulePorts { "SubmoduleAudioInputProcessor",      "SubmoduleAudioOutputProcessor",
                                                      "SubmoduleModulationInputProcessor", "SubmoduleModulationOutputProcessor",
                                                      "SubmoduleParameterInputProcessor",  "SubmoduleParameterOutputProcessor" };
// Port types that must not appear inside a submodule. At the root the test requires only the two
// it names, so the other four may be absent from the menu.
const std::set<std::string> commandsHostPorts { "AudioInNodeProcessor",  "AudioOutNodeProcessor",  "AudioIn1NodeProcessor",
                                                 "AudioIn2NodeProcessor", "AudioOut1NodeProcessor", "AudioOut2NodeProcessor" };

// The view's performGraphAction and its menu rows go by this id, while the window's
// handleEditorCommand is given the enum's plain value. Keep the two apart when adding a test.
int commandsIdOf (CommandAction action)
{
    return Quorvane::Nimbrel::UI::GraphViewComponent::graphActionId (action);
}

// Drops the item ids and keeps the types as a set, so a type offered by two items counts once. An
// empty menu gives an empty set.
std::set<std::string> commandsOfferedTypes (const CommandMenu& menu)
{
    std::set<std::string> types;
    for (const auto& [id, type] : menu.typeNameForItem)
        types.insert (type);
    return types;
}

// Each wanted type adds 0 or 1, because a set holds a value at most once; the result runs from 0
// to wanted.size(). With two of six wanted types offered, it is 2.
std::size_t commandsCountIn (const std::set<std::string>& offered, const std::set<std::string>& wanted)
{
    std::size_t count = 0;
    for (const auto& type : wanted)
        count += offered.count (type);
    return count;
}

// A section is a header followed by at least one item; sections are parted by exactly one
// separator; item ids run 1, 2, 3 ... down the whole menu and each names the class it creates.
void commandsExpectWellFormedMenu (const CommandMenu& menu)
{
    // Moves on at item rows only. For header, item, item, separator, header, item the ids must be
    // 1, 2, 3; the counter ends at 4 and the map must then hold 3 entries.
    int expectedId = 1;
    for (std::size_t row = 0; row < menu.items.size(); ++row)
    {
        SCOPED_TRACE ("row " + std::to_string (row));
        const auto& item = menu.items[row];
        // Null on the last row, which is how a separator or a header at the very end of the menu
        // fails the checks below.
        const auto* next = row + 1 < menu.items.size() ? &menu.items[row + 1] : nullptr;

        if (item.separator)
        {
            EXPECT_NE (row, 0u) << "a separator never comes first";
            EXPECT_TRUE (next != nullptr && next->header) << "a separator always leads into a header";
            continue;
        }
        if (item.header)
        {
            EXPECT_TRUE (row == 0 || menu.items[row - 1].separator) << "sections are parted by a separator";
            EXPECT_TRUE (next != nullptr && ! next->header && ! next->separator) << "no empty header: " << item.text;
            continue;
        }

        // The counter goes up whether or not the check holds, so a skipped id is reported for
        // every item after it as well.
        EXPECT_EQ (item.id, expectedId++);
        EXPECT_TRUE (item.enabled);
        EXPECT_FALSE (item.text.isEmpty());
        EXPECT_EQ (menu.typeNameForItem.count (item.id), 1u);
    }
    // Each item was found in the map above; equal sizes then mean that the map has no entry left
    // over without an item. An empty menu passes with 0 entries.
    EXPECT_EQ (menu.typeNameForItem.size(), static_cast<std::size_t> (expectedId - 1));
}

// Keeps the menu's order and any repeats, so that front() is the first section shown and
// std::count can tell a missing header from a present one.
std::vector<juce::String> commandsHeadersOf (const CommandMenu& menu)
{
    std::vector<juce::String> headers;
    for (const auto& item : menu.items)
        if (item.header)
            headers.push_back (item.text);
    return headers;
}

// Gives each test an open editor on a real processor, with the view's edits reaching that
// processor so that undo can be checked. The helpers read the outcome back from the view
// (openDialog) and from the graph itself (countModules).
class EditorCommands : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        openEditor().setSize (1200, 700);
        // The edits reach the processor's history as the window's hooks route them; set here
        // when this tree's window does not install them itself.
        if (! view().hooks.performEdit)
            view().hooks.performEdit = [this] (std::unique_ptr<Quorvane::Nimbrel::UI::GraphEditAction> action, lw::Graph*)
            {
                // The action is a unique_ptr and has to be moved on. The graph argument is not
                // used, and view() is looked up when the edit happens, not when the hook is set.
                processor->performGraphEditAction (view(), std::move (action), {}, {}, {});
            };
    }

    // Puts the scope rule in place of the view's current filter. It shows in the next menu built,
    // not in one built before, so call it ahead of buildAddModuleMenu.
    void offerModulesAsIn (bool insideSubmodule)
    {
        // Captured by value, because the hook is called after this function has returned.
        view().moduleTypeFilterHook = [insideSubmodule] (const std::string& type)
        {
            return editor::isModuleTypeOfferedInScope (type, insideSubmodule);
        };
    }

    // Null when no overlay is open and also when the open one is of another class, so a null here
    // does not prove that nothing is shown. Ask again after each command: a dialog that was
    // answered must not be used further.
    [[nodiscard]] Quorvane::Nimbrel::UI::GraphDialogOverlay* openDialog() const
    {
        return dynamic_cast<Quorvane::Nimbrel::UI::GraphDialogOverlay*> (view().getDialogOverlay());
    }

    // Counts by exact type name among the nodes that the processor's graph holds directly. Nodes
    // that are not a NodeProcessor are passed over.
    [[nodiscard]] std::size_t countModules (std::string_view type) const
    {
        auto& graph = processor->getGraph();
        // Held for the whole walk, so that the node map cannot change under the loop through a
        // thread that takes the same mutex.
        const std::scoped_lock lock (graph.mutex);
        std::size_t count = 0;
        for (const auto& [id, node] : graph.nodes)
            if (auto module = std::dynamic_pointer_cast<lw::NodeProcessor> (node); module != nullptr && module->typeName() == type)
                ++count;
        return count;
    }
};

//==============================================================================
// The add-module menu

TEST_F (EditorCommands, TheMenuOffersTheHostPortsAtTheRootAndTheSubmodulePortsInsideASubmodule)
{
    offerModulesAsIn (false);
    const auto atRoot = commandsOfferedTypes (view().buildAddModuleMenu());
    offerModulesAsIn (true);
    const auto inside = commandsOfferedTypes (view().buildAddModuleMenu());

    // The catalogue lists two of the six host port types; whatever it lists shows at the root only.
    EXPECT_EQ (commandsCountIn (atRoot, commandsSubmodulePorts), 0u);
    EXPECT_EQ (commandsCountIn (inside, commandsHostPorts), 0u);
    EXPECT_EQ (commandsCountIn (inside, commandsSubmodulePorts), 6u);
    EXPECT_TRUE (atRoot.count ("AudioInNodeProcessor") == 1 && atRoot.count ("AudioOutNodeProcessor") == 1);

    // Ordinary modules must pass the filter in both scopes; without this check a filter that
    // rejected too much inside a submodule could still satisfy the port counts above.
    for (const auto* everywhere : { "GainProcessor", "SubmoduleProcessor", "ReverbProcessor" })
        EXPECT_TRUE (atRoot.count (everywhere) == 1 && inside.count (everywhere) == 1) << everywhere;
    // A catalogue entry without a processor behind it is never offered.
    EXPECT_EQ (atRoot.count ("FaustProcessor"), 0u);
    for (const auto& type : atRoot)
        EXPECT_TRUE (Quorvane::Nimbrel::Processors::isProcessorTypeRegistered (type)) << type;
}

// Runs the same layout check under three filters, since sections left out at the start or side by
// side in the middle are where a stray separator or an empty header would show up.
TEST_F (EditorCommands, TheMenuHasNoEmptySectionsAndNumbersItsItemsAcrossTheWholeMenu)
{
    struct Case
    {
        const char* label;
        std::function<bool (const std::string&)> filter;
        // The header that must lead once the filter has done its work: "I/O" when that section
        // survives, "Submodules" when nothing in it is offered.
        const char* firstHeader;
    };
    // Has to name each type of both the "Delays" and the "Mixers" sections. A type added to either
    // one and not listed here would bring its header back and fail the counts after the loop.
    const std::set<std::string> middleCategories { "DelayProcessor", "ModDelayProcessor", "MicroDelayProcessor", "ReverseDelayProcessor",
                                                   "MultiTapsProcessor", "LoopSamplerProcessor", "AllpassProcessor", "DiffusorProcessor",
                                                   "ModDiffuserProcessor", "ModDisperserProcessor", "MixProcessor", "InputSwitchProcessor",
                                                   "OutputSwitchProcessor", "CrossfadeProcessor", "MixerProcessor", "StereoMixerProcessor",
                                                   "SurroundMixerProcessor" };

    for (const auto& c : { Case { "root", [] (const std::string& t) { return editor::isModuleTypeOfferedInScope (t, false); }, "I/O" },
                           Case { "nested: the first category is left out", [] (const std::string& t) { return editor::isModuleTypeOfferedInScope (t, true); }, "Submodules" },
                           Case { "two neighbouring categories left out", [&] (const std::string& t) { return middleCategories.count (t) == 0; }, "I/O" } })
    {
        SCOPED_TRACE (c.label);
        view().moduleTypeFilterHook = c.filter;
        const auto menu = view().buildAddModuleMenu();
        commandsExpectWellFormedMenu (menu);
        const auto headers = commandsHeadersOf (menu);
        // Stops the test before front(), which is undefined on an empty vector.
        ASSERT_FALSE (headers.empty());
        EXPECT_EQ (headers.front(), c.firstHeader);
        EXPECT_EQ (std::count (headers.begin(), headers.end(), "User / Faust"), 0) << "nothing registered behind it";
    }

    // The loop's last filter is still installed, so this menu is built without the middle
    // categories.
    const auto withoutMiddle = commandsHeadersOf (view().buildAddModuleMenu());
    EXPECT_EQ (std::count (withoutMiddle.begin(), withoutMiddle.end(), "Delays"), 0);
    EXPECT_EQ (std::count (withoutMiddle.begin(), withoutMiddle.end(), "Mixers"), 0);

    // With every type refused, no header or separator may remain either. Replacing the hook also
    // lets go of the last filter, which refers to the local set middleCategories.
    view().moduleTypeFilterHook = [] (const std::string&) { return false; };
    EXPECT_TRUE (view().buildAddModuleMenu().items.empty());
}

TEST_F (EditorCommands, AModuleChosenFromTheMenuLandsAtThePressPointAndOneUndoRemovesIt)
{
    // Zoom and scroll are set before the press so that view and graph coordinates part. At the
    // default view, a module placed at the unconverted press point might pass unnoticed.
    view().setZoom (2.0f);
    view().setScrollPositionAndRelayout (140.0, 90.0);
    const juce::Point<float> press { 420.0f, 260.0f };
    const auto graphPoint = view().viewToGraph (press);
    ASSERT_GT (graphPoint.getDistanceFrom (press), 1.0f) << "the view is zoomed, so graph and view points differ";

    // The press point is handed over only here. createModuleFromMenu takes just an item id, so the
    // view has to remember the point from this call.
    view().popupMenu (nimbrel::test::makeMouseEvent (view(), press, juce::ModifierKeys::rightButtonModifier));
    auto* overlay = view().getPopupMenuOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_GE (overlay->getMenuBox().getWidth(), 285);

    // Item ids depend on what the menu offers, so the id is looked up in a menu built now, not
    // written down as a number. Ids start at 1, which leaves 0 free to mean not found.
    const auto menu = view().buildAddModuleMenu();
    int gainItem = 0;
    for (const auto& [id, type] : menu.typeNameForItem)
        if (type == "GainProcessor")
            gainItem = id;
    ASSERT_NE (gainItem, 0);

    // Both counts are taken as a base, so the checks hold whatever modules the patch starts with.
    const auto gainsBefore = countModules ("GainProcessor");
    const auto nodesBefore = view().getNodeComponents().size();
    view().createModuleFromMenu (gainItem);
    ASSERT_EQ (countModules ("GainProcessor"), gainsBefore + 1);
    ASSERT_EQ (view().getNodeComponents().size(), nodesBefore + 1);

    // One Gain module at the press point is enough. The patch may hold others elsewhere, so the
    // results are joined with "or" over all of them.
    bool placed = false;
    for (const auto& [id, node] : view().getNodeComponents())
        if (node->getProcessor()->typeName() == "GainProcessor")
            placed |= node->getGraphPosition().getDistanceFrom (graphPoint) < 0.01f;
    EXPECT_TRUE (placed);
    EXPECT_TRUE (processor->undoDescription().contains ("Add Module")) << processor->undoDescription();

    // A single undo has to take the module out of the graph and its component out of the view; the
    // two counts are checked separately because they are separate lists.
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (countModules ("GainProcessor"), gainsBefore);
    EXPECT_EQ (view().getNodeComponents().size(), nodesBefore);
}

TEST_F (EditorCommands, ADismissedMenuOrAnUnknownItemCreatesNothing)
{
    view().showAddModuleMenu ({ 100.0f, 100.0f });
    const auto nodesBefore = view().getNodeComponents().size();
    // 0 and -1 lie below the first item id, which is 1, and 100000 stands for an id far past the
    // last item.
    for (const auto id : { 0, -1, 100000 })
        view().createModuleFromMenu (id);
    EXPECT_EQ (view().getNodeComponents().size(), nodesBefore);
    // Nothing may be left in the history either: an edit that changed nothing but was still
    // recorded would give the user an undo step without effect.
    EXPECT_FALSE (processor->canUndo());
}

//==============================================================================
// Clear

TEST_F (EditorCommands, ClearAsksFirstAndAnswersYesByClearingThePatch)
{
    // Carries the accepted action from the view to the window's command handler. The next test
    // shows that, without a hook, a "Yes" leaves the patch alone.
    view().actionHook = [this] (CommandAction action) { window->handleEditorCommand (static_cast<int> (action)); };
    addRegistered (processor->getGraph(), "ReverbProcessor");
    ASSERT_EQ (countModules ("ReverbProcessor"), 1u);

    // True here means that the question was put up, not that the patch was cleared; the clearing
    // waits for the answer.
    ASSERT_TRUE (view().performGraphAction (commandsIdOf (CommandAction::clear)));
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    const auto& model = dialog->getModel();
    EXPECT_EQ (model.title, "Clear Graph");
    EXPECT_EQ (model.message, "Are you sure? This will remove all modules and connections.");
    EXPECT_EQ (model.acceptText, "Yes");
    EXPECT_EQ (model.cancelText, "No");
    EXPECT_TRUE (model.showCancel);
    EXPECT_EQ (model.width, 390);
    EXPECT_EQ (model.height, 150);

    dialog->closeWithDialogResult (false);
    // Lets queued messages run before the count, so that a clear arriving late after "No" would
    // still be caught.
    pumpPendingMessages();
    EXPECT_EQ (countModules ("ReverbProcessor"), 1u) << "No keeps the patch";

    ASSERT_TRUE (view().performGraphAction (commandsIdOf (CommandAction::clear)));
    openDialog()->closeWithDialogResult (true);
    pumpPendingMessages();
    EXPECT_EQ (countModules ("ReverbProcessor"), 0u);
}

// Clear differs from the other commands in that the view asks the question itself. The hook is
// needed only to carry out the answer.
TEST_F (EditorCommands, WithoutAnActionHookClearStillAsksButAcceptingDoesNothing)
{
    view().actionHook = nullptr;
    addRegistered (processor->getGraph(), "ReverbProcessor");

    // These need the hook for everything they do, so they are refused with false, and About must
    // not leave a dialog behind.
    for (const auto action : { CommandAction::about, CommandAction::disableDsp, CommandAction::save })
        EXPECT_FALSE (view().performGraphAction (commandsIdOf (action))) << static_cast<int> (action);
    EXPECT_EQ (view().getDialogOverlay(), nullptr);

    ASSERT_TRUE (view().performGraphAction (commandsIdOf (CommandAction::clear)));
    ASSERT_NE (openDialog(), nullptr);
    EXPECT_EQ (openDialog()->getModel().title, "Clear Graph");
    openDialog()->closeWithDialogResult (true);
    pumpPendingMessages();
    EXPECT_EQ (countModules ("ReverbProcessor"), 1u);
}

//==============================================================================
// Switches

// Counts what a host hears of one parameter: gestures begun and ended, and the values set.
struct CommandsGestureCounter : juce::AudioProcessorParameter::Listener
{
    // Values are kept in the order they arrive, so a test can compare the whole list and notice a
    // second or a wrong notification.
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    // The conditional picks the counter and the increment acts on it. Unequal totals would mean a
    // gesture that was left open or ended twice.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    int begun = 0;
    int ended = 0;
    std::vector<float> values;
};

TEST_F (EditorCommands, DisableDspFlipsTheHostSwitchInOneGestureAndCountsHalfAsOn)
{
    auto* parameter = processor->getHostParameterRefs()[plugin::FixedParameterType::killDsp].parameter;
    ASSERT_NE (parameter, nullptr);
    // Makes sure the looked-up entry is the intended parameter before the test begins to write to
    // it.
    ASSERT_EQ (parameter->getParameterID(), "plugin_kill_dsp");

    // Pairs of the value before and the value expected after. 0.5 already counts as on, so it goes
    // to 0; 0.49 counts as off, so it goes to 1.
    for (const auto& [before, after] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f }, std::pair { 0.5f, 0.0f }, std::pair { 0.49f, 1.0f } })
    {
        SCOPED_TRACE (before);
        // Set before the listener is added, so that this change is not counted with the command's
        // own.
        parameter->setValueNotifyingHost (before);
        CommandsGestureCounter counter;
        parameter->addListener (&counter);
        window->handleEditorCommand (static_cast<int> (CommandAction::disableDsp));
        // The counter is local to this pass, so it must be taken off the parameter before it goes
        // out of scope. It also means that only notifications sent during the command are counted.
        parameter->removeListener (&counter);

        EXPECT_EQ (parameter->getValue(), after);
        EXPECT_EQ (counter.begun, 1);
        EXPECT_EQ (counter.ended, 1);
        EXPECT_EQ (counter.values, std::vector<float> { after });
    }
}

TEST_F (EditorCommands, TheSwitchCommandsFlipTheProcessorsSwitchesBothWays)
{
    std::vector<bool> panicRequests;
    // Stands in for the view's panic hook so that the request itself can be checked. It must pass
    // the value on, or the processor's state would not change and the check below would fail.
    view().setPanicMuteHook ([&] (bool mute)
    {
        panicRequests.push_back (mute);
        processor->setPanicMuteOutput (mute);
    });

    // The second round starts from the state the first one left, so each switch is flipped in both
    // directions whatever its starting value was.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const bool clamp = processor->isSafetyClampEnabled();
        const bool killOnStop = processor->isKillDspOnTransportStop();
        const bool badges = processor->isShowingBadges();
        const bool panic = processor->isPanicMuted();

        for (const auto action : { CommandAction::safetyOutputClamp, CommandAction::killDspOnTransportStop, CommandAction::showBadges,
                                   CommandAction::panicMuteOutput })
            window->handleEditorCommand (static_cast<int> (action));

        EXPECT_NE (processor->isSafetyClampEnabled(), clamp);
        EXPECT_NE (processor->isKillDspOnTransportStop(), killOnStop);
        EXPECT_NE (processor->isShowingBadges(), badges);
        EXPECT_EQ (view().areBadgesShown(), processor->isShowingBadges()) << "the view follows the processor";
        EXPECT_NE (processor->isPanicMuted(), panic);
        // The hook is given the state wanted, not a bare toggle: if the output was not muted
        // before, the request must be true.
        EXPECT_EQ (panicRequests.back(), ! panic);
    }

    // The clamp is a saved preference: the settings file holds the last choice.
    const auto file = Quorvane::Nimbrel::Settings::settingsFileLocation();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (Quorvane::Nimbrel::Settings::readSettingsFile (file).settings.safetyOutputClampEnabled, processor->isSafetyClampEnabled());
}

TEST_F (EditorCommands, TheAboutBoxIsTheAboutCardWithTheBuildsVersion)
{
    window->handleEditorCommand (static_cast<int> (CommandAction::about));
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // Refers to the dialog's own model, so it is read in full before the dialog is closed below.
    const auto& model = dialog->getModel();
    EXPECT_EQ (model.title, "About Nimbrel");
    EXPECT_EQ (model.style, Quorvane::Nimbrel::UI::GraphDialogStyle::aboutCard);
    EXPECT_EQ (model.width, 620);
    EXPECT_EQ (model.heightOverride, 430);
    EXPECT_FALSE (model.showCancel);
    EXPECT_EQ (model.message.upToFirstOccurrenceOf ("\n", false, false), "Nimbrel by Quorvane Audio");
    // The expected ending is put together from the same build functions, so a new version number
    // needs no change here.
    EXPECT_TRUE (model.message.endsWith ("Version " + editor::versionWithBuildText() + "  |  Build " + editor::buildIdentifier()));

    // Either button only closes it.
    dialog->closeWithDialogResult (true);
    pumpPendingMessages();
    EXPECT_EQ (view().getDialogOverlay(), nullptr);
}

//==============================================================================
// The window's menu without the canvas

// The preset browser, the automation manager and the front panel are drawn by the canvas only.
// Without it the menu does not offer them (they would do nothing, or show the graph under another
// mode's name), and it ticks no view mode, whichever is current; with the canvas they are offered.
TEST_F (EditorCommands, WithoutTheCanvasTheMenuOffersOnlyWhatTheViewCanShowAndTicksNoViewMode)
{
    using Mode = Quorvane::Nimbrel::UI::EditorViewMode;
    using RowState = std::pair<bool, bool>;   // enabled, ticked
    // Builds the menu afresh on each call, because the rows depend on the current mode and
    // renderer. Headers and separators are left out, and rows are keyed by action id.
    const auto menuRows = [this]
    {
        std::map<int, RowState> rows;
        for (const auto& item : view().buildGraphActionMenuItems())
            if (! item.header && ! item.separator)
                rows[item.id] = { item.enabled, item.ticked };
        return rows;
    };
    const CommandAction canvasOnly[] { CommandAction::presetBrowser, CommandAction::automationManager, CommandAction::operateView,
                                       CommandAction::layoutView };

    view().setUseGpuRenderer (false);
    ASSERT_FALSE (view().isGpuRendererActive());
    // Edit Graph is among the modes on purpose: even when it is the current mode, its row stays
    // enabled but unticked without the canvas.
    for (const auto mode : { Mode::editGraph, Mode::operate, Mode::layout })
    {
        SCOPED_TRACE (static_cast<int> (mode));
        view().setFrontPanelViewMode (mode);
        const auto rows = menuRows();
        for (const auto action : canvasOnly)
        {
            // The row must still be there, only disabled. The assertion also guards at(), which
            // throws for an id that is not in the map.
            ASSERT_EQ (rows.count (commandsIdOf (action)), 1u) << commandsIdOf (action);
            EXPECT_EQ (rows.at (commandsIdOf (action)), RowState (false, false)) << commandsIdOf (action) << ": not offered, not ticked";
        }
        EXPECT_EQ (rows.at (commandsIdOf (CommandAction::editGraphView)), RowState (true, false));
        EXPECT_EQ (rows.at (commandsIdOf (CommandAction::load)), RowState (true, false)) << "the rest stays offered";
    }

    // Has to exist before the renderer is switched on, since that is when the view needs a canvas
    // to be made.
    ScopedFakeCanvasMaker canvases;
    view().setUseGpuRenderer (true);
    ASSERT_TRUE (view().isGpuRendererActive());
    for (const auto action : canvasOnly)
        EXPECT_TRUE (view().canPerformGraphAction (action)) << commandsIdOf (action);
    // Switched off while the fake maker is still in scope, so the view leaves the canvas renderer
    // before the maker is destroyed at the end of the test.
    view().setUseGpuRenderer (false);
}

} // namespace
} // namespace nimbrel::test
