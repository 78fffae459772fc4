#pragma once

#include "documents/FrontPanelState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;

// One undo step per continuous widget gesture on the front panel. While a slider is dragged or a
// field typed into, the widget changes the live front-panel state directly; the gesture keeps the
// state from before its first change and, when the widget lets go after an edit, hands both to the
// view as one step. Only one gesture is open at a time: a new activation starts over.
//
// Runs on the render thread inside a frame, under the view's model lock.
class FrontPanelEditGesture
{
public:
    // After the widget `key`: opens the gesture when the widget was activated this frame and the
    // view shows a front panel.
    void begin (GraphCanvasHost& host, std::string_view key, const juce::String& undoName, bool activated);

    // After the same widget: with `deactivated` and `edited` the change is committed as one step;
    // deactivated without an edit the gesture closes with nothing recorded; otherwise it goes on.
    // Another widget's key leaves the open gesture alone.
    void commit (GraphCanvasHost& host, std::string_view key, bool notify, bool deactivated, bool edited);

    // Drops an open gesture without recording it: the state it started from was replaced, or the
    // selection it edits was cleared.
    void cancel() { close(); }

    [[nodiscard]] bool isOpen() const noexcept { return snapshot.has_value(); }
    [[nodiscard]] const std::string& openKey() const noexcept { return key; }

private:
    void close();

    std::optional<Serialization::FrontPanelState> snapshot;
    std::string key;
    juce::String undoName;
};

// The two calls the front-panel widgets make directly after themselves, reading the widget's
// activation from ImGui's last item.
void beginFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key,
                          const juce::String& undoName);
void commitFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key, bool notify);

} // namespace Quorvane::Nimbrel::UI
