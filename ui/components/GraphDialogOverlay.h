#pragma once

#include "ui/components/DialogOverlay.h"
#include "ui/components/GraphDialogModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

class ReorderListControl;

// Shows a dialog model as a modal card over the component graph view. The form style builds one
// control per field (combo box, toggle, slider, text editor or reorder list), lays the sections out
// in its own scrolling area and paints headings, help texts and labels itself; every edit lands in
// the overlay's own copy of the model at once and is reported through `fieldChangedCallback`.
// The About style paints the animated About content instead of a form. Optional copy button
// ("Copied!" for 1400 ms) and drag-resize grip.
//
// Closing posts two calls, in order: the view's `onResult` (which removes and deletes the
// overlay) and then `dialogResultCallback` with its own copy of the model, so that no posted call
// touches the overlay or its model. Message thread only.
class GraphDialogOverlay final : public DialogOverlay,
                                 private juce::ScrollBar::Listener,
                                 private juce::Timer
{
public:
    explicit GraphDialogOverlay (GraphDialogModel model);
    ~GraphDialogOverlay() override;

    // Set by the graph view after construction; either may stay empty.
    GraphDialogResultCallback dialogResultCallback;
    GraphDialogFieldChangedCallback fieldChangedCallback;

    // Closes once: an accepted result first takes the controls' values into the model.
    void closeWithDialogResult (bool accepted);

    [[nodiscard]] const GraphDialogModel& getModel() const noexcept { return model; }

    //==============================================================================
    // Geometry, in the overlay's coordinates.
    [[nodiscard]] juce::Rectangle<int> getCardBounds() const override;
    [[nodiscard]] juce::Rectangle<int> getContentArea() const;
    [[nodiscard]] int getContentHeight() const;
    [[nodiscard]] juce::Rectangle<int> getScrolledContentBounds (int offset) const;
    [[nodiscard]] juce::Rectangle<int> getScrollTrackBounds() const;
    [[nodiscard]] juce::Rectangle<int> getScrollThumbBounds() const;
    [[nodiscard]] juce::Rectangle<int> getResizeGripBounds() const;

    void setScrollOffset (int newOffset);
    [[nodiscard]] int getScrollOffset() const noexcept { return scrollOffset; }

    // The control stored for a field key and kind, or null.
    [[nodiscard]] juce::Component* findControl (std::string_view key, int kind) const;
    [[nodiscard]] juce::TextButton& getCopyButton() noexcept { return copyButton; }
    [[nodiscard]] juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }

    static constexpr int copiedNoticeMs = 1400;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    template <typename Control>
    using ControlMap = std::map<std::string, std::unique_ptr<Control>, std::less<>>;

    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    void buildControls();
    void buildControl (GraphDialogField& field);
    void syncValuesToModel();
    void copyControlValue (const std::string& key, int kind);
    void onControlChanged (const std::string& key, int kind);
    void notifyFieldChanged (const std::string& key);
    void copyInfoToClipboard();
    void updateScrollBar();
    void layoutButtons (juce::Rectangle<int> card);
    void layoutForm();
    [[nodiscard]] int getMaxScroll() const;
    [[nodiscard]] bool isAboutCard() const noexcept { return model.style == GraphDialogStyle::aboutCard; }
    [[nodiscard]] juce::String copyButtonIdleText() const;

    void paintFormContent (juce::Graphics& g, juce::Rectangle<int> rows) const;
    static void drawFieldLabel (juce::Graphics& g, int x, int y, int width, const juce::String& label);
    void paintScrollIndicator (juce::Graphics& g) const;
    void paintResizeGrip (juce::Graphics& g) const;

    GraphDialogModel model;   // never reallocated: controls refer to its fields
    ControlMap<juce::ComboBox> comboBoxes;
    ControlMap<juce::ToggleButton> toggles;
    ControlMap<juce::Slider> sliders;
    ControlMap<juce::TextEditor> textEditors;
    ControlMap<ReorderListControl> reorderLists;
    juce::TextButton copyButton;
    juce::ScrollBar scrollBar { true };

    int scrollOffset = 0;
    int thumbDragStartY = 0, thumbDragStartOffset = 0;
    bool draggingThumb = false;
    bool updatingScrollBar = false;
    int cardWidth = 0, cardHeight = 0;
    bool resizing = false;
    juce::Point<int> resizePressPosition;
    int resizeStartWidth = 0, resizeStartHeight = 0;
    juce::uint32 copyResetTime = 0;   // millisecond counter; 0: no reset pending
    double animationStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDialogOverlay)
};

} // namespace Quorvane::Nimbrel::UI
