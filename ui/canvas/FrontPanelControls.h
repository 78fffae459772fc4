#pragma once

#include "documents/FrontPanelState.h"
#include "documents/GlobalSettingsRecord.h"
#include "engine/NodeProcessor.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/FrontPanelControlRules.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
struct FrontPanelControlUiState;
struct FrontPanelItemTarget;

// The front panel's items of kind control, drawn and operated once per frame: the card in the
// panel's visual style, the title, the automation badge and its slot popup, and by target the
// switch, the toggle, the rotary knob, the tempo and the text selector, or "Missing link" when the
// module or its parameter is gone. Render thread, inside a frame under the view's model lock.
//
// A control writes its parameter at once (the audio thread reads it) and tells the module and the
// graph's listeners on the message thread. Undo goes through the canvas's inline edits: the first
// change of a gesture keeps the value before, a drag that holds still stays one gesture, and the
// release (or a click's end) hands it to the graph view as one step; a module that is a host
// automation source gets its host gesture around it, begun and ended on the message thread.

// What a control needs of the canvas beyond the graph view.
struct FrontPanelControlServices
{
    // Before a change of `parameter` (still holding its old value) of `module`.
    std::function<void (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& key,
                        const Loomwork::Parameter& parameter, bool mayStart)> recordEdit;
    // Each frame a knob is held without moving, so that the gesture does not end as idle.
    std::function<void()> holdEdit;
    // The gesture is over: its record becomes the undo step (the canvas posts this).
    std::function<void()> finishEdit;
    // Runs a call on the message thread while the canvas exists.
    MessageThreadPoster post;
};

// One control's call.
struct FrontPanelControlFrame
{
    GraphCanvasHost& host;
    const FrontPanelControlServices& services;
    std::map<std::string, FrontPanelControlUiState>& states;
    bool& wheelConsumed;                 // set when a control took the wheel, so the panel does not scroll
    std::uint32_t accent = 0xFF54B9FFu;  // ARGB
    Settings::FrontPanelVisualStyle style = Settings::FrontPanelVisualStyle::flat;
    bool layoutMode = false;
    bool selected = false;
    bool badgesShown = false;
};

// The card behind an item in a visual style; nothing for a rectangle without area.
void drawFrontPanelCard (ImDrawList& drawList, const CanvasRect& rect, std::uint32_t accent, bool selected, bool layoutMode,
                         Settings::FrontPanelVisualStyle style);
// The card of one item: none for an item inside a group frame (the view draws that frame).
void drawFrontPanelControlCard (ImDrawList& drawList, const CanvasRect& rect, std::uint32_t accent, bool selected,
                                bool layoutMode, Settings::FrontPanelVisualStyle style, const Serialization::FrontPanelItem& item);

// A value field box (the toggle's, and the selectors' rows): `text` fitted inside, an open arrow at
// the right when `arrow`, lit by `hovered` or `active`; `lean` is the Flat and Flatter look.
void drawFrontPanelField (ImDrawList& drawList, const CanvasRect& rect, const std::string& text, std::uint32_t accent,
                          bool hovered, bool active, bool arrow, bool lean);

// One item of kind control (and of any kind this version does not know) at `rect`.
void drawFrontPanelControl (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                            const CanvasRect& rect);

// The tempo and text selectors (FrontPanelSelectors.cpp), called by `drawFrontPanelControl`.
void drawFrontPanelTempoSelector (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                                  const FrontPanelItemTarget& target, const CanvasRect& rect);
void drawFrontPanelTextSelector (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                                 const FrontPanelItemTarget& target, const CanvasRect& rect);

// Shared measures of the controls.
[[nodiscard]] inline float frontPanelContentTop (const CanvasRect& rect) noexcept
{
    return rect.y + 42.0f - 18.0f * frontPanelCompactness (rect.height);
}

// Writes a parameter as the user's edit from a frame: recorded for undo first, then set, then the
// module told on the message thread. False when the value did not move.
bool setFrontPanelParameter (const FrontPanelControlFrame& frame, Loomwork::NodeProcessor& module, const std::string& key,
                             float value, bool mayStart);

} // namespace Quorvane::Nimbrel::UI
