#pragma once

#include "documents/FrontPanelState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;

// Records the change made to the live front panel since `before` as one undo step named
// `undoName`; nothing when the panel is unchanged (or the view has none). The one way an
// interrupted front-panel gesture keeps its step: item drags and widget edits both end here.
void commitFrontPanelChangeSince (GraphCanvasHost& host, const juce::String& undoName, Serialization::FrontPanelState before,
                                  bool notify);

// A front-panel gesture's step not recorded yet: the panel from before the gesture, the step's
// name and whether the document counts as changed by it.
struct FrontPanelOpenStep
{
    Serialization::FrontPanelState before;
    juce::String undoName;
    bool notify = true;
};

// What a front-panel widget's gesture depends on besides the widget: the view mode, the graph the
// view shows and the innermost open ImGui popup (0 with none). When any of them changes, the
// widget's deactivation may never come.
struct FrontPanelEditSurroundings
{
    int viewMode = -1;
    const void* shownGraph = nullptr;
    unsigned int popupId = 0;

    friend bool operator== (const FrontPanelEditSurroundings&, const FrontPanelEditSurroundings&) = default;
};

// Inside an ImGui frame: the surroundings as they are now.
[[nodiscard]] FrontPanelEditSurroundings currentFrontPanelEditSurroundings (const GraphCanvasHost& host);

// One undo step per continuous widget gesture on the front panel. While a slider is dragged or a
// field typed into, the widget changes the live front-panel state directly; the gesture keeps the
// state from before its first change and, when the widget lets go after an edit, hands both to the
// view as one step. Only one gesture is open at a time: a new activation starts over.
//
// A gesture interrupted by a view change (a view-mode key, a scope change, a popup opened or
// closed over it) never sees its widget let go: the frame's end finishes it with its step, as the
// item drag's mend does, so the next gesture's "before" is never a state this one changed.
//
// Runs on the render thread inside a frame, under the view's model lock.
class FrontPanelEditGesture
{
public:
    // After the widget `key`: opens the gesture when the widget was activated this frame and the
    // view shows a front panel.
    void begin (GraphCanvasHost& host, std::string_view key, const juce::String& undoName, bool activated,
                FrontPanelEditSurroundings surroundings = {});

    // After the same widget (every frame it is drawn): with `deactivated` and `edited` the change is
    // committed as one step; deactivated without an edit the gesture closes with nothing recorded;
    // otherwise it goes on. Another widget's key leaves the open gesture alone.
    void commit (GraphCanvasHost& host, std::string_view key, bool notify, bool deactivated, bool edited);

    // Once per frame after everything was drawn: an open gesture whose widget was not drawn in this
    // frame, or whose surroundings changed since it began, is finished.
    void endFrame (GraphCanvasHost& host, const FrontPanelEditSurroundings& now);

    // Ends an open gesture now, recording what it changed as its step.
    void finish (GraphCanvasHost& host);

    // Ends an open gesture and hands its step over unrecorded, for a caller that records it once
    // it has let go of the model lock (the window closing); nothing when none is open.
    [[nodiscard]] std::optional<FrontPanelOpenStep> takeOpenStep();

    // Drops an open gesture without recording it: the state it started from was replaced.
    void cancel() { close(); }

    [[nodiscard]] bool isOpen() const noexcept { return snapshot.has_value(); }
    [[nodiscard]] const std::string& openKey() const noexcept { return key; }

private:
    void close();

    std::optional<Serialization::FrontPanelState> snapshot;
    std::string key;
    juce::String undoName;
    FrontPanelEditSurroundings surroundings;
    bool notifyOnCommit = true;   // as the widget last asked
    bool drawnThisFrame = false;
};

// The two calls the front-panel widgets make directly after themselves, reading the widget's
// activation from ImGui's last item.
void beginFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key,
                          const juce::String& undoName);
void commitFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key, bool notify);

} // namespace Quorvane::Nimbrel::UI
