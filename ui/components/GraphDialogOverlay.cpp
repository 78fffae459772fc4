/*
 * Shows a dialog model as a card: it builds controls for the fields it can show, lays them out in
 * a scrolling form and copies their values back into its own model. Layout, painting and mouse
 * areas derive from the card bounds, the content area and the scroll offset, so the heights that
 * are summed, placed and painted must agree. An edit goes from control to model to the
 * field-changed callback; closing takes a copy of the model and posts the result after the
 * overlay's own close. The About style replaces the form with a timed animation that does not
 * scroll.
 */
#include "ui/components/GraphDialogOverlay.h"

#include "ui/components/AboutCardPainter.h"
#include "ui/components/DialogPalette.h"
#include "ui/components/ReorderListControl.h"
#include "ui/components/UiFont.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int formCardMinWidth = 260, formCardMinHeight = 150;
    constexpr int formCardParentMargin = 54;        // the card stays this much smaller than the overlay
    constexpr int resizedCardMinWidth = 320, resizedCardMinHeight = 220, resizeParentMargin = 24;
    constexpr int formButtonWidth = 104, formButtonGap = 14;
    constexpr int messageBlockPx = 50;              // the message's share of the form: 42 px text, 8 px gap
    // Header (72 px) and buttons (78 px) leave nothing of a 150 px card for its text, so a card
    // that only asks a question is made tall enough to show the question's 42 px.
    constexpr int messageCardMinHeight = 150 + 42;
    constexpr int sectionHeaderPx = 30, sectionHeaderWithDescriptionPx = 66, sectionGapPx = 14;
    // These totals are the sums of the parts below: 22 + 32 + 10 = 64 for a labelled control, 30 +
    // 8 = 38 for a toggle, 22 + 260 + 10 = 292 for a reorder list. getContentHeight adds the
    // totals while layoutForm takes the parts, so change both together or controls drift away from
    // their painted labels.
    constexpr int controlFieldPx = 64, toggleFieldPx = 38, reorderFieldPx = 292;
    constexpr int labelLinePx = 22, controlHeightPx = 32, reorderControlHeightPx = 260, controlGapPx = 10;
    constexpr int toggleHeightPx = 30, toggleGapPx = 8;
    constexpr int wheelStepPx = 92;
    constexpr int gripSizePx = 22;
    constexpr int aboutRepaintHz = 30, copyTimerHz = 20;
    constexpr int sliderTextBoxWidth = 72, sliderTextBoxHeight = 24;

    const juce::Colour textEditorBackground { 34, 46, 56 };
    const juce::Colour sliderTrack { 92, 130, 160 };
    const juce::Colour sliderThumb { 185, 210, 230 };

    constexpr float messageFontHeight = 14.0f;

    // A card's message wrapped to `width` in full, every line kept, the top of its first line at
    // y = 0. A message longer than its card is shown this way, from its first line down, and
    // scrolls; drawn fitted and centred it would lose its first line (often the one that names
    // what the card is about) above the card's top.
    juce::GlyphArrangement wrappedMessage (const juce::String& message, int width)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (makeUiFont (messageFontHeight), message, 0.0f, 0.0f, static_cast<float> (std::max (1, width)),
                                 juce::Justification::left);
        // The y given to addJustifiedText is a baseline, so the first line reaches above 0 until
        // the move below. A count of -1 covers the glyphs up to the end, and false leaves
        // whitespace out of the box.
        const auto bounds = glyphs.getBoundingBox (0, -1, false);
        glyphs.moveRangeOfGlyphs (0, -1, 0.0f, -bounds.getY());
        return glyphs;
    }

    int wrappedMessageHeight (const juce::String& message, int width)
    {
        // Rounded up, so that the last line's fraction of a pixel stays within the scroll range.
        return static_cast<int> (std::ceil (wrappedMessage (message, width).getBoundingBox (0, -1, false).getHeight()));
    }

    // Must read the model before the constructor moves it into its member, which holds because the
    // base class is initialised first.
    DialogOverlayOptions optionsFor (const GraphDialogModel& model)
    {
        return { model.title, model.message, model.acceptText, model.cancelText,
                 model.showCancel, model.dimBackground, formCardMinHeight };
    }

    // The height a field takes in the form, and whether the form shows it at all.
    int formFieldHeight (const GraphDialogField& field) noexcept
    {
        if (field.canvasOnly)
            return 0;
        switch (field.kind)
        {
            case GraphDialogFieldKind::toggle:      return toggleFieldPx;
            case GraphDialogFieldKind::reorderList: return reorderFieldPx;
            case GraphDialogFieldKind::comboBox:
            case GraphDialogFieldKind::slider:
            case GraphDialogFieldKind::text:        return controlFieldPx;
            // Colour fields end here as well: they take no room, and paintFormContent draws no
            // label where the height is 0.
            default:                                return 0;
        }
    }

    int sectionHeaderHeight (const GraphDialogSection& section) noexcept
    {
        return section.description.isNotEmpty() ? sectionHeaderWithDescriptionPx : sectionHeaderPx;
    }

    // A slider range the framework can work with, whatever the model holds. The field itself keeps
    // what it was given until the user moves the slider or the dialog is accepted.
    juce::NormalisableRange<double> usableSliderRange (const GraphDialogField& field)
    {
        // Each end falls back on its own, so a minimum of 5 with an infinite maximum first gives
        // 5..1, which the swap turns into 1..5.
        auto lo = std::isfinite (field.minimum) ? field.minimum : 0.0;
        auto hi = std::isfinite (field.maximum) ? field.maximum : 1.0;
        if (hi < lo)
            std::swap (lo, hi);
        // An interval of 0 makes the range continuous, so a negative or non-finite step turns
        // snapping off.
        const auto step = std::isfinite (field.interval) && field.interval > 0.0 ? field.interval : 0.0;
        // NormalisableRange asserts that its end lies above its start, so equal ends are pulled
        // apart: 3..3 by 0.5 becomes 3..3.5, and without a step 3..4.
        if (! (hi > lo))
            hi = lo + (step > 0.0 ? step : 1.0);
        return { lo, hi, step };
    }

    // Searching by string_view needs a map whose comparison accepts one beside its own key type.
    // The map keeps ownership, so the pointer lasts until the entry is replaced or the map goes.
    template <typename Map>
    auto* findIn (const Map& map, std::string_view key)
    {
        const auto found = map.find (key);
        return found != map.end() ? found->second.get() : nullptr;
    }

    // The control's type picks the overload, not the field's kind, and each overload writes one
    // member. Reorder lists have none, so the copying functions below pass them over.
    void writeControlValue (GraphDialogField& field, const juce::ComboBox& control) { field.selectedId = control.getSelectedId(); }
    void writeControlValue (GraphDialogField& field, const juce::ToggleButton& control) { field.toggle = control.getToggleState(); }
    void writeControlValue (GraphDialogField& field, const juce::Slider& control) { field.value = control.getValue(); }
    void writeControlValue (GraphDialogField& field, const juce::TextEditor& control) { field.text = control.getText(); }

    // The control takes its rectangle only when the whole of it lies inside the content area;
    // otherwise it is hidden, never clipped.
    void placeControl (juce::Component* control, juce::Rectangle<int> bounds, juce::Rectangle<int> contentArea)
    {
        if (control == nullptr)
            return;
        // The overlay clips its children to itself and not to the content area, so a half-scrolled
        // control would draw over the header or the buttons.
        control->setBounds (bounds);
        control->setVisible (contentArea.contains (bounds));
    }
} // namespace

//==============================================================================
GraphDialogOverlay::GraphDialogOverlay (GraphDialogModel dialogModel)
    : DialogOverlay (optionsFor (dialogModel)),
      model (std::move (dialogModel))
{
    acceptButton.onClick = [this]
    {
        syncValuesToModel();
        closeWithDialogResult (true);
    };
    // Cancelling skips the sync, so the result carries the model as the last stored edits left it.
    cancelButton.onClick = [this] { closeWithDialogResult (false); };

    copyButton.setButtonText (copyButtonIdleText());
    copyButton.onClick = [this] { copyInfoToClipboard(); };
    addAndMakeVisible (copyButton);
    // addAndMakeVisible has just shown the button, so the model's choice must be applied after it.
    copyButton.setVisible (model.showCopy);

    cardWidth = model.width;
    cardHeight = model.preferredHeight();

    // With auto-hide off, updateScrollBar alone decides whether the bar shows.
    scrollBar.setAutoHide (false);
    scrollBar.setSingleStepSize (24.0);
    scrollBar.addListener (this);

    buildControls();
    // Added after the controls, so that it starts out above them in the stacking order.
    addAndMakeVisible (scrollBar);

    if (isAboutCard())
    {
        // Set before the timer starts, because paint measures the animation's elapsed time from
        // it.
        animationStart = juce::Time::getMillisecondCounterHiRes();
        startTimerHz (aboutRepaintHz);
    }
}

GraphDialogOverlay::~GraphDialogOverlay()
{
    // No handler may run into a half-destroyed overlay.
    scrollBar.removeListener (this);
    copyButton.onClick = nullptr;
    acceptButton.onClick = nullptr;
    cancelButton.onClick = nullptr;
    stopTimer();
    for (auto& [key, control] : comboBoxes) control->onChange = nullptr;
    for (auto& [key, control] : toggles) control->onClick = nullptr;
    for (auto& [key, control] : sliders) control->onValueChange = nullptr;
    for (auto& [key, control] : textEditors) control->onTextChange = nullptr;
    for (auto& [key, control] : reorderLists) control->clearChangeFunction();
}

juce::String GraphDialogOverlay::copyButtonIdleText() const
{
    return model.copyButtonText.isNotEmpty() ? model.copyButtonText : juce::String ("Copy Info");
}

//==============================================================================
void GraphDialogOverlay::buildControls()
{
    for (auto& section : model.sections)
        for (auto& field : section.fields)
            if (! field.canvasOnly && GraphDialogFieldKind::isKnown (field.kind))
                buildControl (field);
}

void GraphDialogOverlay::buildControl (GraphDialogField& field)
{
    // The handlers hold copies of the key and kind and look the field up again at each change, so
    // they keep no reference into the model.
    const auto key = field.key;
    auto changed = [this, key, kind = field.kind] { onControlChanged (key, kind); };

    // A later field with the same key replaces the control stored before it.
    auto store = [this, &key] (auto& map, auto control)
    {
        addAndMakeVisible (*control);
        map.insert_or_assign (key, std::move (control));
    };

    switch (field.kind)
    {
        case GraphDialogFieldKind::comboBox:
        {
            auto combo = std::make_unique<juce::ComboBox>();
            combo->setJustificationType (juce::Justification::centredLeft);
            combo->setScrollWheelEnabled (false);
            combo->setWantsKeyboardFocus (false);
            // A ComboBox reports id 0 when nothing is selected, so no item may use it.
            for (const auto& choice : field.choices)
                if (choice.id > 0)
                    combo->addItem (choice.text, choice.id);
            // The starting value is set without notification and before the handler is attached,
            // so building the form reports no edit. Toggles, sliders and text editors follow the
            // same order.
            combo->setSelectedId (field.selectedId, juce::dontSendNotification);
            combo->onChange = changed;
            store (comboBoxes, std::move (combo));
            break;
        }
        case GraphDialogFieldKind::toggle:
        {
            auto toggle = std::make_unique<juce::ToggleButton> (field.label);
            toggle->setToggleState (field.toggle, juce::dontSendNotification);
            toggle->setColour (juce::ToggleButton::textColourId, DialogPalette::formText);
            // onClick runs after the click has flipped the state, so the handler reads the new
            // value.
            toggle->onClick = changed;
            store (toggles, std::move (toggle));
            break;
        }
        case GraphDialogFieldKind::slider:
        {
            auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
            slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, sliderTextBoxWidth, sliderTextBoxHeight);
            slider->setNormalisableRange (usableSliderRange (field));
            // The range must be in place first, because the slider limits the value to it: with
            // 0..10, a stored 12 is shown as 10.
            slider->setValue (std::isfinite (field.value) ? field.value : slider->getMinimum(), juce::dontSendNotification);
            slider->setColour (juce::Slider::textBoxTextColourId, DialogPalette::formText);
            slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            slider->setColour (juce::Slider::trackColourId, sliderTrack);
            slider->setColour (juce::Slider::thumbColourId, sliderThumb);
            // The wheel scrolls the form, as over the combo boxes: a slider that passes under the
            // pointer while the user scrolls must not change (it hands the wheel on to the card).
            slider->setScrollWheelEnabled (false);
            slider->onValueChange = changed;
            store (sliders, std::move (slider));
            break;
        }
        case GraphDialogFieldKind::text:
        {
            auto editor = std::make_unique<juce::TextEditor>();
            editor->setPasswordCharacter (0);
            editor->setText (field.text, false);
            editor->setColour (juce::TextEditor::textColourId, DialogPalette::formText);
            editor->setColour (juce::TextEditor::backgroundColourId, textEditorBackground);
            editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            editor->onTextChange = changed;
            store (textEditors, std::move (editor));
            break;
        }
        case GraphDialogFieldKind::reorderList:
            // The list is given the field itself, and its handler goes straight to
            // notifyFieldChanged, since copyControlValue has no case for it.
            store (reorderLists, std::make_unique<ReorderListControl> (field, [this, key] { notifyFieldChanged (key); }));
            break;
        default:
            break;   // colour fields: only the canvas has a picker
    }
}

void GraphDialogOverlay::copyControlValue (const std::string& key, int kind)
{
    // The handler's own kind decides what is written; like the getters, the first field with the
    // key receives it whatever its kind.
    auto* field = model.findField (key);
    if (field == nullptr)
        return;

    auto copyFrom = [field, &key] (const auto& map)
    {
        // A key without a control in this map leaves the field as it was.
        if (const auto* control = findIn (map, key))
            writeControlValue (*field, *control);
    };
    switch (kind)
    {
        case GraphDialogFieldKind::comboBox: copyFrom (comboBoxes); break;
        case GraphDialogFieldKind::toggle:   copyFrom (toggles); break;
        case GraphDialogFieldKind::slider:   copyFrom (sliders); break;
        case GraphDialogFieldKind::text:     copyFrom (textEditors); break;
        default:                             break;
    }
}

// Goes through the controls, not the fields. If a toggle and a slider share a key, both write to
// the first field with it, one to its toggle member and the other to its value, so neither
// overwrites the other.
void GraphDialogOverlay::syncValuesToModel()
{
    auto copyFrom = [this] (const auto& map)
    {
        for (const auto& [key, control] : map)
            if (auto* field = model.findField (key))
                writeControlValue (*field, *control);
    };
    copyFrom (comboBoxes);
    copyFrom (toggles);
    copyFrom (sliders);
    copyFrom (textEditors);
}

void GraphDialogOverlay::onControlChanged (const std::string& key, int kind)
{
    // Stored even when no callback is set, so the model follows the edits in either case.
    copyControlValue (key, kind);
    notifyFieldChanged (key);
}

void GraphDialogOverlay::notifyFieldChanged (const std::string& key)
{
    if (! fieldChangedCallback)
        return;
    // Copies the other controls too, so that the callback sees one consistent set of values and
    // not just the edited one.
    syncValuesToModel();
    fieldChangedCallback (model, key);
}

// Each kind has its own map, so one key may name a control of several kinds and the kind must
// match. Colour and unknown kinds give null, which placeControl accepts.
juce::Component* GraphDialogOverlay::findControl (std::string_view key, int kind) const
{
    switch (kind)
    {
        case GraphDialogFieldKind::comboBox:    return findIn (comboBoxes, key);
        case GraphDialogFieldKind::toggle:      return findIn (toggles, key);
        case GraphDialogFieldKind::slider:      return findIn (sliders, key);
        case GraphDialogFieldKind::text:        return findIn (textEditors, key);
        case GraphDialogFieldKind::reorderList: return findIn (reorderLists, key);
        default:                                return nullptr;
    }
}

//==============================================================================
void GraphDialogOverlay::closeWithDialogResult (bool accepted)
{
    // A further click or key press after the first close must not post a second result.
    if (isClosed())
        return;
    if (accepted)
        syncValuesToModel();

    // Taken out before closing, so that it can be handed on once. A moved-from std::function has
    // an unspecified state, hence the explicit null.
    auto callback = std::move (dialogResultCallback);
    dialogResultCallback = nullptr;
    auto modelCopy = model;

    close (accepted);   // posts the view's own callback first: it removes the overlay

    // The lambda owns the callback, the answer and the model copy and captures nothing of the
    // overlay, which has been removed by the time it runs.
    if (callback)
        juce::MessageManager::callAsync ([callback = std::move (callback), accepted, modelCopy = std::move (modelCopy)]
        {
            callback (accepted, modelCopy);
        });
}

bool GraphDialogOverlay::keyPressed (const juce::KeyPress& key)
{
    // The optional carries three outcomes: empty leaves the key unhandled, true accepts and false
    // cancels.
    const auto meaning = dialogKeyMeaning (key);
    if (! meaning.has_value())
        return false;
    closeWithDialogResult (*meaning);
    return true;
}

void GraphDialogOverlay::copyInfoToClipboard()
{
    if (model.copyText.isEmpty())
        return;
    juce::SystemClipboard::copyTextToClipboard (model.copyText);
    // 0 means "no reset pending", so a deadline that wraps onto 0 moves on by one millisecond.
    copyResetTime = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (copiedNoticeMs);
    if (copyResetTime == 0)
        copyResetTime = 1;
    copyButton.setButtonText ("Copied!");
    // An About card's timer already runs at 30 Hz; starting it again here would slow the animation
    // to 20 Hz. On a form, a second click during the notice just moves the deadline on.
    if (! isTimerRunning())
        startTimerHz (copyTimerHz);
    repaint();
}

void GraphDialogOverlay::timerCallback()
{
    // The difference is read as signed, so the test holds when the 32-bit counter wraps: with a
    // deadline of 5 and a time of 0xFFFFFFFE it is -7, not yet due.
    if (copyResetTime != 0
        && static_cast<juce::int32> (juce::Time::getMillisecondCounter() - copyResetTime) >= 0)
    {
        copyResetTime = 0;
        copyButton.setButtonText (copyButtonIdleText());
        // A form needs the timer for the notice alone, while an About card still needs it for its
        // animation.
        if (! isAboutCard())
            stopTimer();
    }

    // The animation stays inside the content area, so the rest of the card need not be painted for
    // each frame.
    if (isAboutCard())
        repaint (getContentArea());
}

//==============================================================================
juce::Rectangle<int> GraphDialogOverlay::getCardBounds() const
{
    // The size set by dragging the grip wins over the model's; 0 or less falls back to the model.
    const auto w0 = cardWidth > 0 ? cardWidth : model.width;
    auto h0 = cardHeight > 0 ? cardHeight : model.preferredHeight();
    if (model.sections.empty() && model.message.isNotEmpty() && ! isAboutCard())
        h0 = std::max (h0, messageCardMinHeight);
    // The minimum limits the cap and not the card itself. A 390 px card in a 400 px overlay
    // becomes 346 wide, in a 280 px overlay 260 instead of 226, while a model that asks for 200
    // keeps 200. An overlay narrower than 260 may thus be overhung on both sides.
    const auto w = std::max (0, std::min (w0, std::max (getWidth() - formCardParentMargin, formCardMinWidth)));
    const auto h = std::max (0, std::min (h0, std::max (getHeight() - formCardParentMargin, formCardMinHeight)));
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}

juce::Rectangle<int> GraphDialogOverlay::getContentArea() const
{
    // The card's top 72 px hold the header, its bottom 78 px the buttons.
    const auto card = getCardBounds();
    // A 192 px card gives b = 152, of which the header takes 52 and the buttons 58, leaving 42.
    // The min calls keep short cards from going negative: at 60 px, b = 20, the header takes it
    // all and the area's height is 0.
    const auto b = std::max (0, card.getHeight() - 40);
    const auto top = card.getY() + 20 + std::min (b, 52);
    const auto r = b - std::min (b, 52);
    return { card.getX() + 28, top, std::max (0, card.getWidth() - 56), r - std::min (r, 58) };
}

int GraphDialogOverlay::getContentHeight() const
{
    const auto areaHeight = getContentArea().getHeight();
    // The animation counts as exactly filling its area, which makes the scroll range 0.
    if (isAboutCard())
        return areaHeight;
    if (model.message.isNotEmpty() && model.sections.empty())
        return std::max (areaHeight, wrappedMessageHeight (model.message, getContentArea().getWidth()));

    // Beside sections the message has a fixed block, however long it is. With a message and one
    // section without description, holding a slider and a toggle, the height is 50 + 30 + 64 + 38
    // + 14 = 196.
    auto height = model.message.isNotEmpty() ? messageBlockPx : 0;
    for (const auto& section : model.sections)
    {
        height += sectionHeaderHeight (section);
        for (const auto& field : section.fields)
            height += formFieldHeight (field);
        height += sectionGapPx;
    }
    return height;
}

int GraphDialogOverlay::getMaxScroll() const
{
    return std::max (0, getContentHeight() - getContentArea().getHeight());
}

juce::Rectangle<int> GraphDialogOverlay::getScrolledContentBounds (int offset) const
{
    const auto area = getContentArea();
    const auto contentHeight = getContentHeight();
    // Scrolling moves the content's top above the area's: with the area at y = 100 and an offset
    // of 30, the rows start at 70. The offset is clamped here as well, so a stale one cannot move
    // the rows too far.
    return { area.getX(), area.getY() - std::clamp (offset, 0, getMaxScroll()), area.getWidth(),
             std::max (contentHeight, area.getHeight()) };
}

juce::Rectangle<int> GraphDialogOverlay::getScrollTrackBounds() const
{
    const auto area = getContentArea();
    // The empty rectangle tells the callers that there is nothing to scroll.
    if (getContentHeight() <= area.getHeight())
        return {};
    // The content ends 28 px short of the card's right edge and the track spans 24 to 8 px from
    // it, so the two do not overlap.
    return { getCardBounds().getRight() - 24, area.getY() + 2, 16, std::max (0, area.getHeight() - 4) };
}

juce::Rectangle<int> GraphDialogOverlay::getScrollThumbBounds() const
{
    const auto track = getScrollTrackBounds();
    if (track.isEmpty())
        return {};
    const auto area = getContentArea();
    // The thumb takes the visible share of the track: an area of 200, a track of 196 and content
    // of 400 give 98. The floor of 24 px keeps it large enough to grab in long forms.
    const auto thumbHeight = std::max (24, juce::roundToInt (area.getHeight() * static_cast<double> (track.getHeight())
                                                             / std::max (1, getContentHeight())));
    const auto travel = std::max (0, track.getHeight() - thumbHeight);
    // Maps the offset onto the track length the thumb leaves free: with a travel of 98 and a
    // maximum scroll of 200, an offset of 100 puts the thumb 49 px down. The max with 1 avoids a
    // division by zero.
    const auto top = track.getY()
                   + juce::roundToInt (scrollOffset / static_cast<double> (std::max (1, getMaxScroll())) * travel);
    return { track.getX(), top, track.getWidth(), thumbHeight };
}

juce::Rectangle<int> GraphDialogOverlay::getResizeGripBounds() const
{
    if (! model.resizable)
        return {};
    const auto card = getCardBounds();
    return { card.getRight() - gripSizePx, card.getBottom() - gripSizePx, gripSizePx, gripSizePx };
}

//==============================================================================
void GraphDialogOverlay::setScrollOffset (int newOffset)
{
    const auto limited = std::clamp (newOffset, 0, getMaxScroll());
    if (limited == scrollOffset)
        return;
    scrollOffset = limited;
    // resized moves the controls and the scroll bar to the new offset; labels and headings are
    // painted, so they need the repaint.
    resized();
    repaint();
}

void GraphDialogOverlay::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &scrollBar && ! updatingScrollBar)
        setScrollOffset (juce::roundToInt (newRangeStart));
}

void GraphDialogOverlay::updateScrollBar()
{
    if (isAboutCard())
    {
        scrollBar.setVisible (false);
        scrollBar.setBounds ({});
        return;
    }

    // Ignores callbacks that arrive while the range is being set. The asynchronous ones come after
    // the guard is released and end in setScrollOffset, which returns early for the offset it
    // already has, so no loop arises.
    const juce::ScopedValueSetter<bool> guard (updatingScrollBar, true);
    const auto area = getContentArea();
    const auto contentHeight = getContentHeight();
    if (contentHeight > area.getHeight())
    {
        const auto track = getScrollTrackBounds();
        scrollBar.setVisible (true);
        scrollBar.setBounds (track.getX() - 3, track.getY(), track.getWidth() + 6, track.getHeight());
        scrollBar.setRangeLimits (0.0, contentHeight, juce::sendNotificationAsync);
        scrollBar.setCurrentRange (scrollOffset, area.getHeight(), juce::sendNotificationAsync);
        scrollBar.toFront (false);
    }
    else
    {
        scrollBar.setVisible (false);
        scrollBar.setBounds ({});
        // The hidden bar is left with a visible range as large as its limits, and so with nothing
        // to scroll.
        scrollBar.setRangeLimits (0.0, 1.0, juce::sendNotificationAsync);
        scrollBar.setCurrentRange (0.0, 1.0, juce::sendNotificationAsync);
    }
}

void GraphDialogOverlay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A positive delta scrolls towards the top: 0.5 lowers the offset by 46 px. The finite test
    // comes first because NaN or infinity has no integer to round to.
    if (getContentHeight() > getContentArea().getHeight() && std::isfinite (wheel.deltaY))
        setScrollOffset (scrollOffset - juce::roundToInt (wheelStepPx * wheel.deltaY));
}

void GraphDialogOverlay::mouseDown (const juce::MouseEvent& event)
{
    const auto press = event.position;
    // Without a resizable model the grip is empty and contains no point.
    if (getResizeGripBounds().toFloat().contains (press))
    {
        resizing = true;
        resizePressPosition = { static_cast<int> (press.x), static_cast<int> (press.y) };
        // The start size is the one on screen, not cardWidth and cardHeight, which getCardBounds
        // may have limited; otherwise the first movement could make the card jump.
        const auto card = getCardBounds();
        resizeStartWidth = card.getWidth();
        resizeStartHeight = card.getHeight();
        return;
    }

    const auto track = getScrollTrackBounds();
    if (track.isEmpty() || ! track.toFloat().contains (press))
        return;

    draggingThumb = true;
    thumbDragStartY = juce::roundToInt (press.y);
    const auto thumb = getScrollThumbBounds();
    if (! thumb.toFloat().contains (press))
    {
        const auto travel = std::max (1, track.getHeight() - thumb.getHeight());
        // A press on the bare track centres the thumb on the pointer. With the track at y = 100,
        // 196 px tall, and a 98 px thumb, a press at 198 gives (198 - 49 - 100) / 98 = 0.5, half
        // of the maximum scroll.
        const auto fraction = std::clamp ((thumbDragStartY - thumb.getHeight() / 2 - track.getY()) / static_cast<double> (travel),
                                          0.0, 1.0);
        setScrollOffset (juce::roundToInt (getMaxScroll() * fraction));
    }
    // Recorded after the jump above, so that a drag continues from there and does not fall back to
    // the old offset.
    thumbDragStartOffset = scrollOffset;
}

void GraphDialogOverlay::mouseDrag (const juce::MouseEvent& event)
{
    if (resizing)
    {
        const auto dx = juce::roundToInt (event.position.x) - resizePressPosition.x;
        const auto dy = juce::roundToInt (event.position.y) - resizePressPosition.y;
        // std::clamp needs an upper bound that is not below the lower one: a 300 px overlay would
        // allow just 276, so the bound is raised to 320. The height is treated alike.
        cardWidth = std::clamp (resizeStartWidth + dx, resizedCardMinWidth,
                                std::max (resizedCardMinWidth, getWidth() - resizeParentMargin));
        cardHeight = std::clamp (resizeStartHeight + dy, resizedCardMinHeight,
                                 std::max (resizedCardMinHeight, getHeight() - resizeParentMargin));
        scrollOffset = std::clamp (scrollOffset, 0, getMaxScroll());
        resized();
        repaint();
    }
    else if (draggingThumb)
    {
        // The inverse of the thumb's placement: with a maximum scroll of 200 and a travel of 98,
        // 49 px of pointer movement scroll by 100. Movement is measured from the press, so
        // rounding errors do not add up over a drag.
        const auto travel = std::max (1, getScrollTrackBounds().getHeight() - getScrollThumbBounds().getHeight());
        const auto moved = juce::roundToInt (event.position.y) - thumbDragStartY;
        setScrollOffset (juce::roundToInt (getMaxScroll() * moved / static_cast<double> (travel)) + thumbDragStartOffset);
    }
}

void GraphDialogOverlay::mouseUp (const juce::MouseEvent&)
{
    resizing = false;
    draggingThumb = false;
}

//==============================================================================
void GraphDialogOverlay::resized()
{
    // The buttons follow the card in both styles; the scrolling form exists in one of them.
    layoutButtons (getCardBounds());
    if (isAboutCard())
    {
        updateScrollBar();
        return;
    }
    layoutForm();
}

void GraphDialogOverlay::layoutButtons (juce::Rectangle<int> card)
{
    // A full 52 px row gives 32 px buttons that start 42 px above the card's bottom and end 10 px
    // above it. A card shorter than 20 px gets buttons of height 0.
    const auto row = std::min (card.getHeight(), 52);
    const auto buttonHeight = std::max (0, row - 20);
    const auto buttonTop = card.getBottom() - row + 10;

    std::vector<juce::Button*> shown;
    if (model.showCopy)
        shown.push_back (&copyButton);
    shown.push_back (&acceptButton);
    if (model.showCancel)
        shown.push_back (&cancelButton);

    const auto count = static_cast<int> (shown.size());
    const auto total = count * formButtonWidth + (count - 1) * formButtonGap;
    // The row is centred between insets of 72 px. In a 390 px card, two buttons need 222 of the
    // 246 px free and start at 72 + 12 = 84. Three need 340, so the halved difference is -47: they
    // start at 25, reaching into both insets but still centred.
    auto x = card.getX() + 72 + (std::max (0, card.getWidth() - 144) - total) / 2;
    auto remaining = total;
    for (auto* button : shown)
    {
        // Since `remaining` starts at the exact total, the buttons get their full width, and after
        // the last one nothing is left for a gap.
        const auto width = std::min (remaining, formButtonWidth);
        button->setBounds (x, buttonTop, width, buttonHeight);
        remaining -= width;
        const auto gap = std::min (remaining, formButtonGap);
        remaining -= gap;
        x += width + gap;
    }

    copyButton.setVisible (model.showCopy);
    if (! model.showCopy)
        copyButton.setBounds ({});
    // Empty bounds leave an unused button no area to show or to click.
    if (! model.showCancel)
        cancelButton.setBounds ({});
}

void GraphDialogOverlay::layoutForm()
{
    // The card or overlay may have changed size since the offset was set, so it is limited again
    // before the scroll bar and the rows are derived from it.
    scrollOffset = std::clamp (scrollOffset, 0, getMaxScroll());
    updateScrollBar();

    const auto area = getContentArea();
    const auto rows = getScrolledContentBounds (scrollOffset);
    auto y = rows.getY();
    auto remaining = rows.getHeight();
    // Hands out height from the top down, cut to what is left. The calls below must follow the
    // order in which paintFormContent advances its y.
    auto take = [&] (int wanted)
    {
        const auto taken = std::min (remaining, wanted);
        y += taken;
        remaining -= taken;
        return taken;
    };

    if (model.message.isNotEmpty())
        take (messageBlockPx);

    for (const auto& section : model.sections)
    {
        take (sectionHeaderHeight (section));
        for (const auto& field : section.fields)
        {
            if (field.canvasOnly)
                continue;
            // Two fields with the same key and kind find the same control, which then ends up at
            // the later field's place.
            auto* control = findControl (field.key, field.kind);
            switch (field.kind)
            {
                case GraphDialogFieldKind::comboBox:
                case GraphDialogFieldKind::slider:
                case GraphDialogFieldKind::text:
                case GraphDialogFieldKind::reorderList:
                {
                    take (labelLinePx);
                    // Kept because the next take moves y on. For a field at y = 200 the label line
                    // starts at 200, the control covers 222 to 254 and the next field begins at
                    // 264.
                    const auto controlTop = y;
                    const auto wanted = field.kind == GraphDialogFieldKind::reorderList ? reorderControlHeightPx : controlHeightPx;
                    const auto height = take (wanted);
                    placeControl (control, { rows.getX(), controlTop, rows.getWidth(), height }, area);
                    take (controlGapPx);
                    break;
                }
                case GraphDialogFieldKind::toggle:
                {
                    const auto top = y;
                    placeControl (control, { rows.getX(), top, rows.getWidth(), take (toggleHeightPx) }, area);
                    take (toggleGapPx);
                    break;
                }
                default:
                    // Takes nothing, in step with the height of 0 that formFieldHeight gives these
                    // kinds.
                    break;
            }
        }
        take (sectionGapPx);
    }
}

//==============================================================================
void GraphDialogOverlay::paint (juce::Graphics& g)
{
    paintBackdrop (g);
    paintDialogCard (g, getCardBounds(), title);

    const auto area = getContentArea();
    if (isAboutCard())
    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (area);
        // Time comes from the clock, not from counted frames, so late or dropped timer ticks do
        // not slow the animation.
        const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - animationStart) * 0.001;
        paintAboutCard (g, area, model.message, model.credits, elapsedSeconds);
    }
    else
    {
        {
            // Rows scrolled out of view are still drawn; this clip keeps them off the header and
            // the buttons. The scope ends before the scroll indicator, which lies outside the
            // area.
            const juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (area);
            paintFormContent (g, getScrolledContentBounds (std::min (scrollOffset, getMaxScroll())));
        }
        if (! scrollBar.isVisible() && getContentHeight() > area.getHeight())
            paintScrollIndicator (g);
    }

    if (model.resizable)
        paintResizeGrip (g);
}

// Paints the parts of the form that are not components: message, section texts and field labels.
// Its y must advance by the same heights as in layoutForm, or the labels part from their controls.
void GraphDialogOverlay::paintFormContent (juce::Graphics& g, juce::Rectangle<int> rows) const
{
    const auto x = rows.getX();
    const auto width = rows.getWidth();
    auto y = rows.getY();

    if (model.message.isNotEmpty())
    {
        const auto area = getContentArea();
        g.setColour (DialogPalette::messageText);
        g.setFont (makeUiFont (messageFontHeight));
        if (model.sections.empty() && wrappedMessageHeight (model.message, width) > area.getHeight())
        {
            auto glyphs = wrappedMessage (model.message, width);
            // The arrangement starts at 0, 0, so moving it by the rows' origin both places and
            // scrolls it.
            glyphs.moveRangeOfGlyphs (0, -1, static_cast<float> (x), static_cast<float> (y));
            glyphs.draw (g);
        }
        else
        {
            // On its own the message is centred in the visible area; above sections it gets 42 px
            // of its 50 px block, and the rest is the gap.
            const auto height = model.sections.empty() ? std::min (rows.getHeight(), area.getHeight())
                                                       : std::min (rows.getHeight(), 42);
            g.drawFittedText (model.message, { x, y, width, height }, juce::Justification::centredLeft, 3);
        }
        y += messageBlockPx;
    }

    for (const auto& section : model.sections)
    {
        const auto header = sectionHeaderHeight (section);
        auto headerY = y;
        if (section.title.isNotEmpty())
        {
            g.setColour (DialogPalette::formText);
            g.setFont (makeBoldUiFont (15.5f));
            g.drawText (section.title, juce::Rectangle<int> (x, headerY, width, labelLinePx), juce::Justification::centredLeft, true);
            if (section.description.isNotEmpty())
                headerY += labelLinePx + 3;
        }
        if (section.description.isNotEmpty())
        {
            g.setColour (DialogPalette::helpText);
            g.setFont (makeUiFont (13.5f));
            // Below a title the text starts at 22 + 3 = 25 and is 36 px tall, ending at 61 of the
            // header's 66 px. Without a title it starts at the section's top.
            g.drawFittedText (section.description, { x, headerY, width, std::min (y + header - headerY, 36) },
                              juce::Justification::centredLeft, 2);
        }
        y += header;

        for (const auto& field : section.fields)
        {
            // A toggle button draws its own text, so painting a label here would show it twice;
            // its height must still be added.
            if (field.canvasOnly || field.kind == GraphDialogFieldKind::toggle)
            {
                y += formFieldHeight (field);
                continue;
            }
            if (formFieldHeight (field) > 0)
                drawFieldLabel (g, x, y, width, field.label);
            y += formFieldHeight (field);
        }
        y += sectionGapPx;
    }
}

void GraphDialogOverlay::drawFieldLabel (juce::Graphics& g, int x, int y, int width, const juce::String& label)
{
    g.setColour (DialogPalette::formText);
    g.setFont (makeBoldUiFont (13.5f));
    // The text uses 19 px of the 22 px label line, leaving 3 px above the control.
    g.drawText (label, juce::Rectangle<int> (x, y, width, 19), juce::Justification::centredLeft, true);
}

void GraphDialogOverlay::paintScrollIndicator (juce::Graphics& g) const
{
    g.setColour (DialogPalette::cardBorder.withAlpha (0.24f));
    g.fillRoundedRectangle (getScrollTrackBounds().toFloat(), 2.5f);
    g.setColour (DialogPalette::helpText.withAlpha (0.70f));
    g.fillRoundedRectangle (getScrollThumbBounds().toFloat(), 2.5f);
}

void GraphDialogOverlay::paintResizeGrip (juce::Graphics& g) const
{
    const auto grip = getResizeGripBounds().toFloat();
    const auto right = grip.getRight(), bottom = grip.getBottom();
    g.setColour (juce::Colours::white.withAlpha (0.34f));
    for (int i = 0; i < 3; ++i)
    {
        // The reach of 4, 8 and 12 px gives three parallel diagonals of growing length, set 2 px
        // in from the corner and well within the 22 px grip.
        const auto reach = static_cast<float> (4 * i + 4);
        g.drawLine (right - reach, bottom - 2.0f, right - 2.0f, bottom - reach, 1.0f);
    }
}

} // namespace Quorvane::Nimbrel::UI
