#pragma once

#include "ui/components/GraphControlLookAndFeel.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/KnobRules.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

namespace Quorvane::Nimbrel::Processors { class KnobProcessor; }

namespace Quorvane::Nimbrel::UI
{

// Tells the knob's node that the knob stands for nothing any more. The node and the panel read the
// knob on the message thread, so a caller on another thread (the canvas's render thread) has the
// notice posted there; it is dropped when the knob is gone by then.
void notifyKnobLostTarget (Processors::KnobProcessor& knob);

// The knob module's panel. A knob has no value of its own: it stands for the parameter at the
// other end of its output cable, so the panel takes its range, name, unit and value from that
// parameter and sets it through the knob (quantised by the knob's step, as the user's edit of
// that module). The native face records no undoable edit; the inline face edits the linked
// parameter through the canvas, one undo step per drag. Without a linked parameter the slider
// keeps its last range and value, the texts go, and edits are dropped. Message thread, but for
// the inline face.
class ParameterSliderPanel final : public juce::Component,
                                   private juce::Slider::Listener,
                                   public NativeEditorRefreshTarget,
                                   public IInlineNodeEditor
{
public:
    ParameterSliderPanel (Processors::KnobProcessor& module, const GraphViewTheme& theme);
    ~ParameterSliderPanel() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void refresh() override;
    // The canvas's face: the shared rotary knob on the linked parameter, labelled with its name and
    // unit; nothing without a link. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    [[nodiscard]] juce::Slider& getSlider() noexcept { return slider; }
    [[nodiscard]] const juce::String& getNameText() const noexcept { return nameText; }
    [[nodiscard]] const std::optional<juce::String>& getUnitText() const noexcept { return unitText; }

private:
    void sliderValueChanged (juce::Slider*) override;

    void syncSliderFromTarget();
    void updateTargetLabels (bool relayout);
    void pushKnobValue (float value);
    [[nodiscard]] float knobStep() const;

    Processors::KnobProcessor* module;
    GraphViewTheme theme;
    juce::Slider slider { juce::Slider::Rotary, juce::Slider::TextBoxBelow };
    juce::Label nameLabel, unitLabel;
    GraphControlLookAndFeel lookAndFeel;
    juce::String nameText;
    std::optional<juce::String> unitText;
    std::string lastName, lastUnit;
    bool appliedLinearDrag = false;
    bool updating = false;
    RotaryKnobState knobState;   // the inline knob's, touched by the render thread only
};

} // namespace Quorvane::Nimbrel::UI
