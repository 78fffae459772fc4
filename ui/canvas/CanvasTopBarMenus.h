#pragma once

// The actions menu that the top bar's "Menu" button opens ("NimbrelTopBarActions"): the view's
// commands, the variants, the edit commands with their keys, the module browser and dock, the
// front panel, graph snapping and grid size, arrangement, the safety switches, settings and the
// rest. The menu is first built as a list of entries from what the view shows (a pure step, so
// what each view mode offers can be tested), then drawn; a chosen entry's effect is carried out
// through the canvas's deferred requests and the view's undoable front-panel edits.

#include "ui/canvas/CanvasTopBar.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <functional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

enum class TopBarMenuEntryKind
{
    item,
    separator,
    beginMenu,        // a submenu; its entries follow up to the matching `endMenu`
    endMenu,
    variantsContent,  // the variant popup's own content, inside the "Variants" submenu
    gridSizeEdit,     // the graph grid size's label and drag field
};

enum class TopBarMenuEffect
{
    none,
    graphCommand,          // `value`: the command id, performed at the menu button's graph point
    hideModuleDock,
    openModuleDock,        // at the graph area's centre
    openModuleBrowser,     // at the graph area's centre
    revertVariant,
    addFrontPanelWidget,   // `value`: 1 text block, 2 group divider, 3 input meter, 4 output meter
    toggleGraphSnapping,
};

struct TopBarMenuEntry
{
    TopBarMenuEntryKind kind = TopBarMenuEntryKind::item;
    std::string label;       // with an identity after "##" where the text alone may repeat
    std::string shortcut;    // shown beside the label; the keys themselves are the canvas's
    bool enabled = true;
    bool checked = false;
    TopBarMenuEffect effect = TopBarMenuEffect::none;
    int value = 0;
    std::string tooltip;
    std::string pushedId;    // pushed as the entry's identity (front-panel pages: their key)

    friend bool operator== (const TopBarMenuEntry&, const TopBarMenuEntry&) = default;
};

// What the menu is built from (render thread, from the view and the status the message thread read).
struct TopBarMenuInput
{
    bool editGraphView = false;
    const TopBarStatus* status = nullptr;
    bool hasVariantHooks = false;
    bool canRevertVariant = false;
    bool moduleDockVisible = false;
    FrontPanelMenuEntries frontPanelPages;
    bool canAddFrontPanelWidgets = false;
    bool hasFrontPanel = false;
    bool graphSnapping = false;
    int selectedNodeCount = 0;
};

[[nodiscard]] std::vector<TopBarMenuEntry> buildTopBarMenu (const TopBarMenuInput& input);


// The graph snapping switch: one undoable front-panel edit "Toggle Graph Snapping". Frame or message
// thread, model lock held; nothing without a front panel.
void toggleGraphSnapping (GraphCanvasHost& host);

// The stored grid size as the menu shows and keeps it: `sanitiseGridSize` with fallback 20, written
// back into the live front panel. Model lock held.
float sanitiseGraphGridSize (Serialization::FrontPanelState& frontPanel);

// What the drawn menu needs of the canvas (render thread, inside the actions popup).
struct TopBarMenuFrame
{
    GraphCanvasHost& host;
    FrontPanelEditGesture& frontPanelEdit;
    juce::Point<float> graphPoint;   // under the centre of the "Menu" button
    std::function<void (int commandId, juce::Point<float> graphPosition)> queueGraphCommand {};
    std::function<void()> hideModuleDock {};
    std::function<void (juce::Point<float> viewPosition, juce::Point<float> graphPosition)> openModuleDock {};
    std::function<void (juce::Point<float> viewPosition, juce::Point<float> graphPosition)> openModuleBrowser {};
    std::function<void()> revertVariant {};
    std::function<void (int widgetKind)> addFrontPanelWidget {};
    std::function<void()> drawVariantsContent {};
};

// Draws the entries between the popup's begin and end, and carries out the one chosen.
void drawTopBarMenus (const std::vector<TopBarMenuEntry>& entries, const TopBarMenuFrame& frame);

// Carries out one chosen entry (the drawing's choice; tests call it directly).
void runTopBarMenuEffect (const TopBarMenuEntry& entry, const TopBarMenuFrame& frame);

} // namespace Quorvane::Nimbrel::UI
