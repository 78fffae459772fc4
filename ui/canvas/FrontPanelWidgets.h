#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
struct FrontPanelSelection;

// The front panel's free-standing widgets (text blocks, group dividers, input and output meters),
// how a new one is made, and the strip of page tabs above the artboard.

// What a new widget of a kind starts with. Empty for the control kind, which is no widget.
struct FrontPanelWidgetDefaults
{
    const char* menuEntry = "";   // the entry of the "Add Widget" menus, with its ImGui identity
    const char* prefix = "";      // the item's module name and label, and its id's first part
    const char* text = "";
    float width = 150.0f, height = 150.0f;
    float fontSize = 22.0f;
};
[[nodiscard]] FrontPanelWidgetDefaults frontPanelWidgetDefaults (Serialization::FrontPanelItemKind kind) noexcept;

// The editor's pages always include "main": when no page has that id, the page {"main", "Main"}
// goes in front of the others. A direct change of the live state, never an undo step of its own;
// the front-panel view makes sure of it every frame, as do a new widget and the page tabs.
void ensureMainFrontPanelPage (Serialization::FrontPanelState& state);
// The same for the host's live panel, under its document lock when the page has to be made.
void ensureMainFrontPanelPage (const GraphCanvasHost& host, Serialization::FrontPanelState& state);

// Appends a widget of `kind` to the active page of `state` (to "main" when no page is active,
// making that page when it is missing), with the id "fp-<prefix>-<order>" made unique. Returns the
// appended item (valid until the items change again); null for the control kind.
Serialization::FrontPanelItem* addFrontPanelWidget (Serialization::FrontPanelState& state, Serialization::FrontPanelItemKind kind);

// The undoable "Add Front Panel Widget": adds the widget to the live panel, puts it in its grid
// cell, makes it the only selected item and records the step. False (nothing changed) without a
// panel or for the control kind. Render thread inside a frame, or message thread, under the model lock.
bool addFrontPanelWidgetAndSelect (GraphCanvasHost& host, FrontPanelSelection& selection,
                                   Serialization::FrontPanelItemKind kind);

// The four entries of an "Add Widget" popup opened by the caller under `popupId`.
void drawAddFrontPanelWidgetPopup (GraphCanvasHost& host, FrontPanelSelection& selection, const char* popupId);

// One tab per visible page, in page order, along the strip's top-left; a click shows its page
// (not an undoable edit). The caller draws it only when more than one page is visible.
void drawFrontPanelPageTabs (GraphCanvasHost& host, FrontPanelSelection& selection, const CanvasRect& strip);

// A tab's width for a label that many pixels wide.
[[nodiscard]] float frontPanelPageTabWidth (float labelWidth) noexcept;

} // namespace Quorvane::Nimbrel::UI
