#pragma once

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// How the knobs of the editor respond to the mouse, written by the editor window from the user's
// preferences on the message thread and read where they are used by the native sliders (message
// thread) and the canvas's knobs (render thread). Each value is atomic so the render thread never
// reads a half-written one; a change takes effect at its next use.
struct KnobInteractionSettings
{
    std::atomic<float> fineTuningFactor { 0.1f };       // Shift-drag and Shift-wheel scale, 0.01 .. 1
    std::atomic<float> knobWheelSensitivity { 0.1f };   // share of the range per wheel notch, 0.01 .. 0.5
    std::atomic<bool> linearKnobDrag { false };         // drag along x/y instead of around the dial
};

// The one process-wide instance.
[[nodiscard]] KnobInteractionSettings& knobInteractionSettings() noexcept;
// Stores the preferences, held to their allowed ranges (non-finite values keep the default).
void applyKnobInteractionSettings (float fineTuningFactor, float wheelSensitivity, bool linearDrag) noexcept;

//==============================================================================
// Colours for immediate-mode drawing, which packs them as ABGR. `colourToImU32` scales the float
// alpha and rounds it to the nearest 8-bit step; `argbToImU32` truncates the scaled 8-bit alpha.
[[nodiscard]] ImU32 colourToImU32 (juce::Colour colour, float alphaFactor) noexcept;
[[nodiscard]] ImU32 argbToImU32 (std::uint32_t argb, float alphaFactor) noexcept;

//==============================================================================
// Values of a knob: held to the range given in either order, non-finite as 0, tiny values and
// negative zero as +0; snapped to `step` counted from the lower bound when the step is finite and
// above 0.
[[nodiscard]] float clampKnobValue (float value, float a, float b) noexcept;
[[nodiscard]] float snapKnobValue (float value, float minimum, float maximum, float step) noexcept;
[[nodiscard]] float snapKnobValue (float value, float minimum, float maximum, float step, bool hasStep) noexcept;

// Decimal places that show a step exactly: the fewest up to 6; 6 without a usable step.
[[nodiscard]] int knobStepDecimals (double step) noexcept;
// Decimal places a parameter's value shows wherever the editor shows it (front panel, faces,
// panels, inspector): its step's with a usable step; else those that show a thousandth of its
// range (0 to 6; 6 without a usable range), so that a drag that stops a hair from -48 on a 60-unit
// range reads "-48" and not the float it reached.
[[nodiscard]] int parameterValueDecimals (float step, float minimum, float maximum) noexcept;

// The range a knob panel shows: `maximum` when it lies above `minimum`, else minimum + 1.
struct KnobRange
{
    float minimum = 0.0f;
    float maximum = 1.0f;
};
[[nodiscard]] KnobRange makeKnobRange (float minimum, float maximum) noexcept;

//==============================================================================
// Dial geometry: angles in radians from straight up, clockwise. The dial spans 288 degrees from
// the lower left to the lower right, leaving a gap at the bottom.
inline constexpr float knobStartAngle = 3.7699111843f;   // 1.2 pi
inline constexpr float knobSweepAngle = 5.0265482457f;   // 1.6 pi
inline constexpr float knobEndAngle = 8.7964594300f;     // 2.8 pi
// Pointer movement that covers the whole range in a linear or fine drag.
inline constexpr float knobLinearDragPixels = 180.0f;
// A wheel sequence goes on while its steps are at most this far apart.
inline constexpr std::uint32_t knobWheelSequenceMs = 299;

// b - a with both brought into [0, 2pi) and the result into [-pi, pi].
[[nodiscard]] float wrappedAngleDifference (float a, float b) noexcept;
// 0 .. 1 of `value` in the range from `minimum` to `maximum`; 0 for an empty or reversed range.
[[nodiscard]] float knobNormForValue (float value, float minimum, float maximum) noexcept;
// The pointer's angle seen from the dial's centre (offset dx to the right, dy downwards).
[[nodiscard]] float knobPointerAngle (float dx, float dy) noexcept;

//==============================================================================
// What one canvas knob keeps between frames; zero-initialised before first use.
struct RotaryKnobState
{
    char text[256] {};
    float lastFormattedValue = 0.0f;
    float lastFormattedStep = 0.0f;
    int lastFormatKey = 0;
    bool textValid = false;
    bool textActive = false;
    float dragAngle = 0.0f;
    float dragNorm = 0.0f;
    float pendingValue = 0.0f;
    bool hasPending = false;
    bool dragging = false;
    bool fineDrag = false;
    float wheelNorm = 0.0f;
    std::uint32_t wheelTimeMs = 0;
};

// The options of one knob that the rules below read.
struct KnobValueOptions
{
    float minimum = 0.0f;
    float maximum = 1.0f;
    float step = 0.0f;
};

// The value a knob shows this frame: the caller's value, unless an interaction's pending value is
// still in force (a drag under way or a wheel step under 300 ms old). Drops a stale pending value.
[[nodiscard]] float knobShownValue (RotaryKnobState& state, float callerValue, const KnobValueOptions& options,
                                    std::uint32_t nowMs) noexcept;

struct KnobStepOutcome
{
    float value = 0.0f;
    bool changed = false;
};

// One wheel notch over the dial. Steps accumulate in normalised space across a sequence, so a
// step the snapping rounds back to the shown value still counts towards the next.
[[nodiscard]] KnobStepOutcome applyKnobWheel (RotaryKnobState& state, const KnobValueOptions& options, float shownValue,
                                              float wheel, bool shiftHeld, std::uint32_t nowMs) noexcept;

// Starts a drag at the shown value; `fineDrag` follows Shift at the start only.
void beginKnobDrag (RotaryKnobState& state, float norm, bool shiftHeld) noexcept;
// One frame of a fine or linear drag by the pointer movement (dx right, dy down): 180 pixels right
// or up cover the range (times the fine-tuning factor in a fine drag). Returns the new norm.
float applyKnobLinearDrag (RotaryKnobState& state, float dx, float dy) noexcept;
// One frame of a pointer-angle drag once it moved beyond the drag threshold: the value follows the
// pointer round the dial and stops at either end instead of wrapping across the gap.
float applyKnobAngleDrag (RotaryKnobState& state, float angle) noexcept;
// Whether this frame's drag uses the pointer's movement rather than its angle.
[[nodiscard]] bool knobDragIsLinear (const RotaryKnobState& state) noexcept;
// The value a drag at `norm` sets, made pending.
[[nodiscard]] KnobStepOutcome settleKnobDrag (RotaryKnobState& state, const KnobValueOptions& options, float norm,
                                              float shownValue) noexcept;

// Writes the value field's text: the decimals of `parameterValueDecimals`, trailing zeros and point
// dropped, "0" for non-finite, tiny and negative-zero values.
void formatKnobValue (RotaryKnobState& state, float value, float step, float minimum, float maximum) noexcept;
// The value typed into the field: its leading number (none: 0), snapped into the range; it becomes
// the pending value and the text is rebuilt at the next frame.
float commitKnobText (RotaryKnobState& state, const KnobValueOptions& options) noexcept;

} // namespace Quorvane::Nimbrel::UI
