#pragma once

#include "ui/components/FineTuneSlider.h"
#include "ui/components/GraphControlLookAndFeel.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/KnobRules.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Quorvane::Nimbrel::Processors { class MacroKnobProcessorBase; }

namespace Quorvane::Nimbrel::UI
{

// What the macro knob panel shows of its module: the range of "value" from "min" and "max" (an
// empty or reversed range widens to min + 1) and the module's step; none without all three
// parameters.
struct MacroSliderRange
{
    KnobRange range;
    float step = 0.0f;   // 0: continuous
};
[[nodiscard]] std::optional<MacroSliderRange> readMacroSliderRange (Processors::MacroKnobProcessorBase& module);
// The value text of a knob with this range and step, as every parameter value shows
// (`formatParameterValue`).
[[nodiscard]] juce::String macroSliderValueText (double value, const MacroSliderRange& shown);

// The panel of the macro and percent knobs: one rotary slider on "value". A drag is one undoable
// edit from its start to its end value, framed by a host gesture; a change outside a drag (a
// typed value) is an edit of its own. A double click restores the stored value when there is
// one. The panel watches its module without owning it: the host node keeps the module alive for
// longer. Message thread, but for the inline face.
class MacroSliderPanel final : public juce::Component,
                               public juce::Slider::Listener,
                               public NativeEditorRefreshTarget,
                               public IInlineNodeEditor
{
public:
    MacroSliderPanel (Processors::MacroKnobProcessorBase& module, const GraphViewTheme& theme);
    ~MacroSliderPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void refresh() override;
    void endOpenGesture() override { finishDrag (false); }
    // The canvas's face: the shared rotary knob on "value" with the wheel on. A drag, a run of wheel
    // steps or a typed value is one undo step through the canvas; a double click restores the
    // stored value. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    [[nodiscard]] FineTuneSlider& getSlider() noexcept { return slider; }
    [[nodiscard]] bool isDragActive() const noexcept { return sliderDragActive; }

    // The slider's drag start, value changes and drag end, as the slider reports them (a wheel
    // step or a typed value arrives as a drag of its own).
    void sliderDragStarted (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

private:

    void applyDragStyle();
    void syncRangeAndValue();
    bool restoreStoredValue();
    // Ends the drag in progress: the host gesture closes and the move becomes one edit in the view
    // the drag began in, while the module is still in the graph that view shows. When the panel
    // is going away, the edit is handed over once the teardown is done.
    void finishDrag (bool panelClosing);

    Processors::MacroKnobProcessorBase* module;
    GraphViewTheme theme;
    FineTuneSlider slider;
    GraphControlLookAndFeel lookAndFeel;
    bool appliedLinearDrag = false;
    juce::var dragStartValue;
    bool sliderDragActive = false;
    juce::Component::SafePointer<juce::Component> dragView;   // the graph view the drag began in
    RotaryKnobState knobState;   // the inline knob's, touched by the render thread only
};

} // namespace Quorvane::Nimbrel::UI
