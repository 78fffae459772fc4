// The view's command set: names, enabled and tick rules and what the view carries out itself; the
// undo queries; the canvas top bar's button table and layout; the icons; the rapid-repeat count.

#include "ui/graph_view/GraphViewComponent.h"

#include "documents/FrontPanelModel.h"
#include "documents/FrontPanelState.h"
#include "presets/EmbeddedResources.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using CommandAction = GraphViewComponent::GraphAction;

    // Indexed by the enumerator's value, so the order here must follow GraphAction. Id 125, for
    // example, is 25 after the first id 100 and reads "Clone". An entry added or moved in only one
    // of the two places shifts the names after it.
    constexpr const char* commandNames[GraphViewComponent::graphActionCount] {
        "Load...", "Save", "Save As...", "Clear", "Settings...", "Auto Arrange", "Align Selection Horizontally",
        "Align Selection Vertically", "Export Diagnostic Bundle...", "About...", "Safety Output Clamp",
        "Panic Mute Output", "Disable DSP", "Preset Browser", "Show in Front Panel", "Operate View", "Layout View",
        "Edit Graph View", "Save Submodule As...", "Kill DSP on Transport Stop", "Automation Manager", "Show Badges",
        "Fit Editor to Front Panel", "Undo", "Redo", "Clone", "Delete",
    };

    // By icon index; the files are the interface resources of the same names.
    constexpr const char* menuIconFiles[GraphViewComponent::menuIconCount] {
        "toolbar_load.svg", "toolbar_save.svg", "toolbar_presets.svg", "toolbar_automation.svg", "toolbar_badges.svg",
        "toolbar_undo.svg", "toolbar_redo.svg", "toolbar_fit.svg", "toolbar_panic.svg", "toolbar_overflow.svg",
        "toolbar_previous_preset.svg", "toolbar_next_preset.svg", "toolbar_operate.svg", "toolbar_layout.svg",
        "toolbar_edit.svg", "toolbar_bypass.svg",
    };

    // The number after the action is an index into menuIconFiles: 5 for undo is toolbar_undo.svg.
    // Row order matters to the layout, which places the pinned buttons (undo and redo) first and
    // then the others from the top, so the lowest rows are the first to go into the overflow.
    constexpr std::array<GraphViewComponent::ToolbarButton, GraphViewComponent::toolbarButtonCount> toolbarButtons {{
        { CommandAction::undo, 5, 1000, 1 },
        { CommandAction::redo, 6, 900, 1 },
        { CommandAction::automationManager, 3, 400, 0 },
        { CommandAction::save, 1, 300, 0 },
        { CommandAction::load, 0, 200, 0 },
        { CommandAction::fitEditorToFrontPanel, 7, 150, 0 },
        { CommandAction::showBadges, 4, 100, 0 },
    }};

    constexpr float toolbarButtonSize = 30.0f;
    constexpr float toolbarButtonPitch = 34.0f;
    constexpr float toolbarButtonGap = toolbarButtonPitch - toolbarButtonSize;
    constexpr float clonePlacementOffset = 20.0f;

    // The enumerator of a command id in 100..126, or none.
    std::optional<CommandAction> commandActionOf (int commandId)
    {
        const auto n = commandId - GraphViewComponent::firstGraphActionId;
        // The range check has to come before the cast: the switches and the name table rely on
        // getting only values that belong to a command.
        if (n < 0 || n >= GraphViewComponent::graphActionCount)
            return std::nullopt;
        return static_cast<CommandAction> (n);
    }

    juce::String labelWithDescription (const char* verb, const juce::String& description)
    {
        // An empty description gives the bare verb, without a trailing space.
        return description.isEmpty() ? juce::String (verb) : juce::String (verb) + " " + description;
    }
} // namespace

int GraphViewComponent::graphActionId (GraphAction action) noexcept
{
    const auto n = static_cast<int> (action);
    // A value past the last command falls back to the first id, so the result always lies in the
    // command range. commandActionOf is the way back.
    return n < graphActionCount ? firstGraphActionId + n : firstGraphActionId;
}

//==============================================================================
// The four command virtuals

bool GraphViewComponent::performGraphAction (int commandId)
{
    // Front panel pages have an id range of their own, tested before the fixed commands. The
    // offset counts pages in sorted order: offset 2 means the third page and needs at least three.
    // False means that the view did not carry the command out.
    const auto pageIndex = commandId - firstFrontPanelPageCommandId;
    if (pageIndex >= 0 && pageIndex < maxFrontPanelPageCommands)
    {
        if (frontPanel == nullptr)
            return false;
        const auto pages = Serialization::sortedFrontPanelPages (*frontPanel);
        if (static_cast<std::size_t> (pageIndex) >= pages.size())
            return false;
        // A copy: adding the selection may change the page list the pointer lives in.
        const auto pageId = pages[static_cast<std::size_t> (pageIndex)]->id;
        return addSelectionToFrontPanel (pageId);
    }

    const auto action = commandActionOf (commandId);
    if (! action.has_value())
        return false;

    // There is no default case, so a compiler that checks enum switches can point out a new action
    // that has no branch here. The commands that return true straight after their call do not
    // report whether anything changed.
    switch (*action)
    {
        case GraphAction::autoArrange:                autoArrangeGraph(); return true;
        case GraphAction::alignSelectionHorizontally: alignSelection (0); return true;
        case GraphAction::alignSelectionVertically:   alignSelection (1); return true;
        case GraphAction::presetBrowser:              showPresetBrowser(); return true;
        case GraphAction::showInFrontPanel:           return showSelectionInFrontPanel();
        case GraphAction::operateView:                setFrontPanelViewMode (EditorViewMode::operate); return true;
        case GraphAction::layoutView:                 setFrontPanelViewMode (EditorViewMode::layout); return true;
        case GraphAction::editGraphView:              setFrontPanelViewMode (EditorViewMode::editGraph); return true;
        case GraphAction::automationManager:          openAutomationManager(); return true;
        case GraphAction::fitEditorToFrontPanel:      requestFitEditorToFrontPanel(); return true;

        case GraphAction::undo:
            // A knob turn still pending is the step to undo (and may be the only one).
            commitPendingCanvasEdit();
            // Asked only after the pending edit is committed, since that commit may be what makes
            // undo possible. The hook is tested as well because canUndo looks at a different one,
            // which may be set alone.
            if (! canUndo() || ! hooks.undoHook)
                return false;
            hooks.undoHook();
            return true;

        case GraphAction::redo:
            // A pending turn recorded now ends what could be redone, as any new edit does.
            commitPendingCanvasEdit();
            if (! canRedo() || ! hooks.redoHook)
                return false;
            hooks.redoHook();
            return true;

        case GraphAction::clone:
            // The enabled rule is applied again here, so a command that arrives without a menu,
            // for example from a key, cannot act on an empty selection.
            if (! isGraphActionEnabled (commandId))
                return false;
            cloneSelectionUndoable ({ clonePlacementOffset, clonePlacementOffset });
            return true;

        case GraphAction::remove:
            if (! isGraphActionEnabled (commandId))
                return false;
            deleteSelectionUndoable();
            return true;

        // Files, settings, the processor and the host: the editor's business.
        case GraphAction::load: case GraphAction::save: case GraphAction::saveAs: case GraphAction::clear:
        case GraphAction::settings: case GraphAction::exportDiagnosticBundle: case GraphAction::about:
        case GraphAction::safetyOutputClamp: case GraphAction::panicMuteOutput: case GraphAction::disableDsp:
        case GraphAction::saveSubmoduleAs: case GraphAction::killDspOnTransportStop: case GraphAction::showBadges:
            return false;
    }
    return false;
}

bool GraphViewComponent::isGraphActionTicked (int commandId)
{
    const auto action = commandActionOf (commandId);
    if (! action.has_value())
        return false;

    // The three view modes are compared with one field, so at most one of them is ticked. The
    // preset browser has its own test and can be ticked beside a mode.
    switch (*action)
    {
        case GraphAction::presetBrowser: return isPresetBrowserMode();
        case GraphAction::operateView:   return viewMode == EditorViewMode::operate;
        case GraphAction::layoutView:    return viewMode == EditorViewMode::layout;
        case GraphAction::editGraphView: return viewMode == EditorViewMode::editGraph;
        case GraphAction::showBadges:    return badgesShown;
        default:                         return false;
    }
}

bool GraphViewComponent::isGraphActionEnabled (int commandId)
{
    const auto action = commandActionOf (commandId);
    // Ids outside the command range count as enabled. This includes the front panel page commands,
    // which performGraphAction checks when they are run.
    if (! action.has_value())
        return true;

    switch (*action)
    {
        // The preset browser, the automation manager and the front panel are drawn by the canvas
        // only: the component view has nothing to show for them.
        case GraphAction::presetBrowser:
        case GraphAction::automationManager:
        case GraphAction::operateView:
        case GraphAction::layoutView:            return isGpuRendererActive();
        // The pointer alone is not enough: the front panel must also be the mode in view.
        case GraphAction::fitEditorToFrontPanel: return frontPanel != nullptr && isFrontPanelMode();
        case GraphAction::undo:                  return canUndo();
        case GraphAction::redo:                  return canRedo();
        case GraphAction::clone:                 return ! getSelectedNodeComponents().empty();
        case GraphAction::remove:
            // Delete takes cables as well as modules, so a selected cable alone enables it, while
            // Clone needs a module.
            return ! getSelectedNodeComponents().empty() || ! getSelectedEdgeComponents().empty();
        default:                                 return true;
    }
}

juce::String GraphViewComponent::getGraphActionName (int commandId)
{
    const auto action = commandActionOf (commandId);
    if (! action.has_value())
        return {};
    // Undo and redo name the step they would act on, so their text changes with the history and
    // should be asked for anew whenever it is shown.
    if (*action == GraphAction::undo)
        return labelWithDescription ("Undo", undoDescription());
    if (*action == GraphAction::redo)
        return labelWithDescription ("Redo", redoDescription());
    return commandNames[static_cast<std::size_t> (*action)];
}

bool GraphViewComponent::acceptsModuleType (const std::string&)
{
    return true;
}

//==============================================================================
// Undo queries

bool GraphViewComponent::canUndo() const
{
    // A view without hooks reports that nothing can be undone, which keeps the command disabled
    // and makes performGraphAction return false.
    return hooks.canUndoHook != nullptr && hooks.canUndoHook();
}

bool GraphViewComponent::canRedo() const
{
    return hooks.canRedoHook != nullptr && hooks.canRedoHook();
}

juce::String GraphViewComponent::undoDescription() const
{
    // The hook's text is used when there is one; otherwise the empty string makes the label just
    // "Undo".
    return hooks.getUndoDescription ? juce::String (hooks.getUndoDescription()) : juce::String();
}

juce::String GraphViewComponent::redoDescription() const
{
    return hooks.getRedoDescription ? juce::String (hooks.getRedoDescription()) : juce::String();
}

//==============================================================================
// Top bar

const std::array<GraphViewComponent::ToolbarButton, GraphViewComponent::toolbarButtonCount>&
GraphViewComponent::getToolbarButtonTable() noexcept
{
    return toolbarButtons;
}

// Works out positions only and touches no state of the view. Example with start x 0, right limit
// 200 and the seven buttons of the table: 6 slots, 2 of them pinned, 1 for the overflow button,
// which leaves 3 for the rest. Undo and redo stand at 0 and 34, the next three at 68, 102 and 136,
// the overflow button at 170, and the right edge is 200.
GraphViewComponent::ToolbarLayout GraphViewComponent::layoutToolbarButtons (juce::Point<float> start, float rightLimit,
                                                                            float centreY)
{
    const auto startX = start.x;
    // A right limit left of the start counts as no room rather than a negative width.
    const auto available = std::max (startX, rightLimit) - startX;
    // The last button needs no gap after it, so one gap is added before dividing: 64 pixels hold
    // two buttons, since (64 + 4) / 34 is 2, whereas 64 / 34 would give only one.
    const int slots = available > 0.0f ? std::max (0, static_cast<int> (std::floor ((available + toolbarButtonGap) / toolbarButtonPitch)))
                                       : 0;

    int pinned = 0;
    for (const auto& button : toolbarButtons)
        pinned += button.pinned != 0 ? 1 : 0;
    // The overflow button itself takes a slot, so it appears only if some buttons do not fit and
    // there is a slot beyond the pinned ones. With 7 slots everything fits and none is given up.
    const bool overflow = toolbarButtonCount > slots && slots > pinned;
    // Clamped at zero, since fewer slots than pinned buttons would give a negative count.
    const int shownUnpinned = std::max (0, slots - pinned - (overflow ? 1 : 0));

    ToolbarLayout layout;
    auto x = startX;
    const auto top = centreY - toolbarButtonSize / 2.0f;
    const auto placeNext = [&]
    {
        const juce::Rectangle<float> r (x, top, toolbarButtonSize, toolbarButtonSize);
        x += toolbarButtonPitch;
        return r;
    };

    // Pinned buttons are placed whatever the width, even if that takes them past the right limit.
    // Results are stored under the table index, not the order on screen, so entry i of each array
    // belongs to row i of the table.
    for (std::size_t i = 0; i < toolbarButtons.size(); ++i)
    {
        if (toolbarButtons[i].pinned == 0)
            continue;
        layout.buttons[i] = placeNext();
        layout.visible[i] = true;
    }
    int unpinnedSeen = 0;
    for (std::size_t i = 0; i < toolbarButtons.size(); ++i)
    {
        if (toolbarButtons[i].pinned != 0)
            continue;
        // The counter goes up for every unpinned button, shown or not. Once the shown ones are
        // used up, the remaining rows are marked for the overflow and take no space.
        if (unpinnedSeen++ < shownUnpinned)
        {
            layout.buttons[i] = placeNext();
            layout.visible[i] = true;
        }
        else
        {
            layout.inOverflow[i] = true;
        }
    }
    if (overflow)
    {
        layout.overflowButton = placeNext();
        layout.hasOverflow = true;
    }
    // x already stands one pitch past the last button, so the gap is taken off to get that
    // button's right side. With nothing placed the edge is the start itself.
    layout.rightEdge = x > startX ? x - toolbarButtonGap : startX;
    return layout;
}

//==============================================================================
// Icons

void GraphViewComponent::buildMenuIcons()
{
    // Clearing first makes a second call rebuild the list instead of appending to it. It also
    // destroys the old icons, so pointers obtained from getMenuIcon earlier must not be used
    // afterwards.
    menuIcons.clear();
    for (const auto* file : menuIconFiles)
    {
        std::unique_ptr<juce::Drawable> icon;
        const auto bytes = Presets::findInterfaceResource (Presets::embeddedResourceName (file).c_str());
        if (bytes.data != nullptr)
            if (auto svg = juce::parseXML (juce::String::fromUTF8 (bytes.data, bytes.sizeBytes)))
                icon = juce::Drawable::createFromSVG (*svg);
        // A missing or unreadable file still adds an entry, a null one. Without it the later icons
        // would move down and the indices in toolbarButtons would pick the wrong pictures.
        menuIcons.push_back (std::move (icon));
    }
}

// Null means either an index out of range or an icon that did not load, so callers have to test
// for it. The view keeps ownership of the drawable.
const juce::Drawable* GraphViewComponent::getMenuIcon (int index) const
{
    if (index < 0 || static_cast<std::size_t> (index) >= menuIcons.size())
        return nullptr;
    return menuIcons[static_cast<std::size_t> (index)].get();
}

//==============================================================================
// Rapid repeat: the one press count behind the four-Escape panic mute

bool GraphViewComponent::registerRapidRepeat()
{
    // The clock is read here and handed on, so the counting itself depends only on the time it is
    // given.
    return registerRapidRepeatAt (juce::Time::getMillisecondCounter());
}

bool GraphViewComponent::registerRapidRepeatAt (juce::uint32 nowMs)
{
    // Unsigned: a counter that wrapped still gives the true gap.
    const int count = nowMs - lastEscapeMs <= rapidEscapeWindowMs ? escapeCount + 1 : 1;
    // The time is stored on every press, so the window runs from one press to the next and not
    // from the first of the series. A gap longer than the window starts again at 1.
    lastEscapeMs = nowMs;
    if (count >= rapidEscapeCount)
    {
        // The count starts over after a hit, so the next press is the first of a new series and a
        // full series is needed before true is returned again.
        escapeCount = 0;
        return true;
    }
    escapeCount = count;
    return false;
}

void GraphViewComponent::installGraphCommands()
{
    buildMenuIcons();
    // The callback holds a plain this pointer, so it must not be called after the view is gone.
    onMenuButtonPressed = [this] (juce::Point<float> position) { showGraphActionMenu (position); };
}

} // namespace Quorvane::Nimbrel::UI
