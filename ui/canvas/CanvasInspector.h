#pragma once

#include "engine/NodeProcessor.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <imgui.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The canvas's inspector: a fixed window at the right of the graph area for the one selected
// module, with its name, every listed parameter as a labelled row whose widget suits the
// parameter's type, the user-resizable variable groups entry by entry with "-" and "+" buttons,
// and one count field per such group. Values change at once and each gesture becomes one undo
// step through the canvas's inline parameter edits; group resizes are structural edits and are
// only requested here (they are made on the message thread). Render thread, inside the frame.

//==============================================================================
// What the inspector keeps between frames (render thread, under the view's model lock).
struct CanvasInspectorState
{
    // The edit buffer of a text parameter, and the parameter's text it was last loaded from or
    // written to. When the parameter's text moves underneath (an undo, a variant, a preset), the
    // buffer is reloaded unless the user is typing in it, so Enter never writes a stale text back.
    struct TextField
    {
        std::array<char, 256> buffer {};
        std::string shown;
    };
    std::unordered_map<std::string, TextField> textFields;   // by makeNodeScopedKey

    // The float slider dragged in fine mode (Shift held at the press), and its value.
    ImGuiID fineSlider = 0;
    float fineValue = 0.0f;

    // The window as drawn this frame; empty while it is hidden.
    CanvasRect windowRect;
};

// How the inspector reaches the canvas and the view.
struct CanvasInspectorEnvironment
{
    GraphCanvasHost* view = nullptr;
    // `parameter` of `module`, still holding its old value, is about to change.
    std::function<void (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& key,
                        const Loomwork::Parameter& parameter)> noteParameterChange;
    // A gesture ended (a confirmed field, a released slider, a click): its change becomes its undo
    // step now rather than after the idle delay.
    std::function<void()> finishGesture;
    // A variable-group insert, remove or count change, carried out on the message thread.
    std::function<void (StructuralMutation mutation)> requestStructuralMutation;
    float fineTuningFactor = 0.1f;   // the Shift-drag scale, 0.01 .. 1
    juce::uint32 nowMs = 0;          // millisecond counter
};

// The canvas's wiring: changes go to its inline parameter edits, a gesture's end commits them on
// the message thread (through `postWhileAlive`), and a group change joins the canvas's deferred
// structural mutations. `commitNow` is the canvas's message-thread commit of its pending edit.
[[nodiscard]] CanvasInspectorEnvironment makeCanvasInspectorEnvironment (GraphCanvasHost& view, GraphCanvasComponent& canvas,
                                                                         CanvasDeferredRequests& requests,
                                                                         MessageThreadPoster postWhileAlive,
                                                                         std::function<void()> commitNow, juce::uint32 nowMs);

//==============================================================================
// Decisions, pure.

// "<node identity, 8-4-4-4-12 lower case>:<key>"; just the key for a null node or one without a
// module.
[[nodiscard]] std::string makeNodeScopedKey (const NodeComponent* node, const std::string& key);

// The parameter keys shown inside a section of a user-resizable variable group.
[[nodiscard]] std::unordered_set<std::string> inspectorGroupedKeys (const Loomwork::NodeProcessor& module);
// The plain rows: the parameter order's keys that exist, are visible and belong to no shown group.
[[nodiscard]] std::vector<std::string> inspectorPlainKeys (const Loomwork::NodeProcessor& module);
// The user-resizable groups in the module's order.
[[nodiscard]] std::vector<const Loomwork::VariablePinGroup*> inspectorGroups (const Loomwork::NodeProcessor& module);

// Which of the "-" and "+" buttons a group's entries show.
struct GroupStepperButtons
{
    bool remove = false, add = false;
};
[[nodiscard]] GroupStepperButtons groupStepperButtons (const Loomwork::VariablePinGroup& group) noexcept;
// A typed entry count held to the group's bounds.
[[nodiscard]] std::int32_t clampGroupCount (const Loomwork::VariablePinGroup& group, std::int32_t requested) noexcept;

// The value of a fine (Shift) slider drag after the pointer moved `deltaX` pixels: 180 px move
// the value by the range times the fine-tuning factor; held to the range. Non-finite input keeps
// the value.
[[nodiscard]] float fineSliderValue (float value, float deltaX, float minimum, float maximum, float fineTuningFactor) noexcept;

// The alpha of a revealed row's flash `elapsedMs` after it started: 0.6 fading to 0 over 1.5 s;
// none once it is over.
[[nodiscard]] std::optional<float> inspectorFlashAlpha (juce::uint32 elapsedMs) noexcept;

// The right-aligned text of a row: "[min, max] unit" for an integer, the unit otherwise.
[[nodiscard]] std::string inspectorRangeText (const Loomwork::Parameter& parameter);

// The text of a choice parameter's closed box: "label (value)" of its current option, else of its
// first, "<empty>" without options.
[[nodiscard]] std::string inspectorChoicePreview (const Loomwork::Parameter& parameter);

// Fills the field from the parameter's text when it is new, or when the text changed underneath
// while the user is not typing in it (`editing` false). True when the buffer was (re)loaded.
bool refreshInspectorTextField (CanvasInspectorState::TextField& field, const std::string& parameterText, bool isNew,
                                bool editing);

//==============================================================================
// Edits: each applies the value to the parameter at once (telling the module and the graph) and
// notes the change first; `final` ends the gesture. Nothing for a node without a module or an
// empty key.
void applyInspectorFloatEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                              Loomwork::Parameter& parameter, float value, bool final);
void applyInspectorIntEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                            Loomwork::Parameter& parameter, std::int32_t value, bool final);
void applyInspectorBoolEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                             Loomwork::Parameter& parameter, bool value, bool final);
void applyInspectorChoiceEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                               Loomwork::Parameter& parameter, std::int32_t optionValue, bool final);
void applyInspectorTextEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                             Loomwork::Parameter& parameter, const std::string& text, bool final);

//==============================================================================
// Draws the window for one frame when `state.inspectorVisible`; the close button clears it. The
// node shown is the view's only selected one ("No selection" otherwise).
void drawCanvasInspector (CanvasGraphState& graphState, CanvasInspectorState& state, const CanvasInspectorEnvironment& env);

} // namespace Quorvane::Nimbrel::UI
