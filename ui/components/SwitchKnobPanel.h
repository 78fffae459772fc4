#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::Processors { class SwitchKnobProcessor; }

namespace Quorvane::Nimbrel::UI
{

// Whether a switch knob reads as on: it has "value" and that is at least 0.5.
[[nodiscard]] bool switchKnobIsOn (Processors::SwitchKnobProcessor* module);

// Flips a switch knob inside one host gesture and returns the values before and after for the
// caller to record as one undoable edit. Without "value" the gesture is still sent and both values
// are void, which the graph view drops.
struct SwitchToggle
{
    juce::var before, after;
};
SwitchToggle toggleSwitchKnob (Processors::SwitchKnobProcessor* module);

// Where the switch's pill-shaped track and round thumb go in a panel of these bounds.
struct SwitchGeometry
{
    juce::Rectangle<float> track;
    float radius = 0.0f;
    juce::Rectangle<float> thumb;
};
[[nodiscard]] SwitchGeometry layoutSwitch (juce::Rectangle<float> bounds, bool on);

// Where the inline face's pill, thumb and caption go in an area at `origin` of `size` (screen
// pixels) at `zoom`: the pill at most 92 x 42 zoomed, the thumb's radius at least 4.
struct SwitchFaceGeometry
{
    ImVec2 pillTopLeft {};
    ImVec2 pillSize {};
    ImVec2 thumbCentre {};
    float thumbRadius = 4.0f;
    float captionTop = 0.0f;   // the caption is centred on `centreX`
    float centreX = 0.0f;
};
[[nodiscard]] SwitchFaceGeometry layoutSwitchFace (ImVec2 origin, ImVec2 size, float zoom, bool on) noexcept;

// The switch knob's panel: an on/off switch painted by the panel itself. A click toggles it as
// one undoable edit; a double click restores the stored value when there is one, and its second
// press never toggles again, so a double click makes at most one toggle. Message thread,
// but for the inline face.
class SwitchKnobPanel final : public juce::Component, public NativeEditorRefreshTarget, public IInlineNodeEditor
{
public:
    SwitchKnobPanel (Processors::SwitchKnobProcessor& module, const GraphViewTheme& theme);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void refresh() override;
    // The canvas's face: the same switch as a pill with its thumb and "On" or "Off" below. A click
    // toggles as one undo step through the canvas; a double click restores the stored value and
    // its second press never toggles again. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    [[nodiscard]] bool showsOn() const noexcept { return isOn; }

private:
    Processors::SwitchKnobProcessor* module;
    GraphViewTheme theme;
    bool isOn = false;
};

} // namespace Quorvane::Nimbrel::UI
