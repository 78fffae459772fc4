/*
 * Shows a selector module's texts as a list and its current text in a read-only box. The editor
 * polls: a timer runs syncFromProcessor, which compares the module's state with cached copies and
 * touches the controls only on a difference or when forced. A choice in the list is stored in the
 * module and comes back through the same sync. The module is held weakly and locked in each
 * callback that uses it. Each sync that wrote the controls also publishes copies of the texts
 * under a lock.
 */
#include "ui/components/TextSelectorEditor.h"

#include "processors/control/TextSelectorProcessor.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/PanelParameterAccess.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float textBoxBrightening = 0.08f;
    constexpr float textBoxOutlineAlpha = 0.35f;

    juce::Colour colourOf (ThemeColour colour) { return juce::Colour (colour.argb); }

    constexpr const char* selectorValueKey = "value";

    // UTF-8 continuation bytes have the form 10xxxxxx. In "é", C3 A9, the A9 masks to 80 and
    // counts, while the lead byte C3 masks to C0 and does not.
    bool isUtf8Continuation (char byte) noexcept { return (static_cast<unsigned char> (byte) & 0xc0u) == 0x80u; }
} // namespace

TextSelectorEditor::TextSelectorEditor (Processors::TextSelectorProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (owner.weak_from_this()), theme (themeToCopy)
{
    choices.setJustificationType (juce::Justification::centredLeft);
    choices.addListener (this);
    choices.addMouseListener (this, true);
    addAndMakeVisible (choices);

    display.setMultiLine (true, true);
    display.setReturnKeyStartsNewLine (false);
    display.setReadOnly (true);
    display.setScrollbarsShown (false);
    display.setCaretVisible (false);
    display.setPopupMenuEnabled (false);
    display.setJustification (juce::Justification::centredLeft);
    // The inline-editor background is the node's own; accent and bright text are the panels'.
    display.setColour (juce::TextEditor::backgroundColourId, colourOf (theme.cNodeBackground).brighter (textBoxBrightening));
    display.setColour (juce::TextEditor::outlineColourId, colourOf (theme.cNodeOutline).withAlpha (textBoxOutlineAlpha));
    display.setColour (juce::TextEditor::focusedOutlineColourId, colourOf (theme.cPanelAccent));
    display.setColour (juce::TextEditor::textColourId, colourOf (theme.cPanelText));
    display.addMouseListener (this, true);
    addAndMakeVisible (display);

    // Fills the controls at once instead of leaving them empty until the first tick.
    syncFromProcessor (true);
    startTimer (pollIntervalMs);
}

TextSelectorEditor::~TextSelectorEditor()
{
    // Stopped first, so no tick can reach an editor that is being destroyed.
    stopTimer();
    choices.removeListener (this);
}

void TextSelectorEditor::paint (juce::Graphics& g) { g.fillAll (colourOf (theme.cNodeBackground)); }

void TextSelectorEditor::resized()
{
    const auto bounds = getLocalBounds();
    const int innerWidth = std::max (0, bounds.getWidth() - 2 * margin);
    const int innerHeight = std::max (0, bounds.getHeight() - 2 * margin);
    // When height runs short the list is served first, then the gap; the display gets the rest,
    // down to 0.
    const int list = std::min (innerHeight, listHeight);
    const int gap = std::min (margin, innerHeight - list);
    const int left = bounds.getX() + margin, top = bounds.getY() + margin;

    choices.setBounds (left, top, innerWidth, list);
    display.setBounds (left, top + list + gap, innerWidth, innerHeight - list - gap);
}

void TextSelectorEditor::timerCallback() { syncFromProcessor (false); }

std::string TextSelectorEditor::itemText (const Processors::TextSelectorProcessor& shown, int index)
{
    auto text = shown.textSelectorValueText (index);
    return text.empty() ? "Item " + std::to_string (index + 1) : text;
}

std::string TextSelectorEditor::previewText (std::string_view displayLine)
{
    if (displayLine.size() <= previewBytes)
        return std::string (displayLine);

    auto cut = previewBytes;

    // Back up over the continuation bytes of a character the cut would split, and its lead byte.
    while (cut > 0 && isUtf8Continuation (displayLine[cut]))
        --cut;

    return std::string (displayLine.substr (0, cut));
}

void TextSelectorEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    const auto shown = module.lock();
    const char* keys[] { selectorValueKey };

    if (shown != nullptr && runParameterHookFromComponent (getParentComponent(), shown.get(), keys, 1))
        syncFromProcessor (true);
}

void TextSelectorEditor::comboBoxChanged (juce::ComboBox* box)
{
    // The locked pointer keeps the module alive to the end of the callback; it is null if the
    // module is gone or of another type.
    const auto shown = std::dynamic_pointer_cast<Processors::TextSelectorProcessor> (module.lock());

    if (updating || box != &choices || shown == nullptr)
        return;

    // Ids are the index plus 1, and JUCE reports 0 when no item is selected, which stores nothing.
    if (const auto id = choices.getSelectedId(); id >= 1)
    {
        const auto before = panelParameterVar (shown.get(), selectorValueKey);
        shown->setSelectedValueIndex (id - 1);
        submitEditorParameterChange (getParentComponent(), selectorValueKey, before,
                                     panelParameterVar (shown.get(), selectorValueKey));
    }

    syncFromProcessor (false);
}

void TextSelectorEditor::syncFromProcessor (bool force)
{
    const auto shown = std::dynamic_pointer_cast<Processors::TextSelectorProcessor> (module.lock());

    if (shown == nullptr)
        return;

    const int count = shown->variableGroupCount ("values");
    const int selection = shown->selectedValueIndex();
    std::vector<std::string> texts;
    texts.reserve (static_cast<std::size_t> (std::max (0, count)));

    // Empty texts are kept empty here and in the cache; "Item 3" for index 2 is put in only where
    // texts are shown or published.
    for (int i = 0; i < count; ++i)
        texts.push_back (shown->textSelectorValueText (i));

    auto displayText = shown->textSelectorDisplayText();
    // A change of selection or display text alone leaves the items in place; only a different list
    // is built anew.
    const bool rebuild = force || count != cachedCount || texts != cachedTexts;

    if (! rebuild && displayText == cachedDisplay && selection == cachedSelection)
        return;

    // The earlier value is put back at the end rather than false, so a nested sync does not lift
    // the guard of an outer one.
    const auto wasUpdating = updating;
    updating = true;

    if (rebuild)
    {
        choices.clear (juce::dontSendNotification);

        for (int i = 1; i <= count; ++i)
        {
            const auto& text = texts[static_cast<std::size_t> (i - 1)];
            choices.addItem (text.empty() ? "Item " + juce::String (i) : juce::String::fromUTF8 (text.c_str()), i);
        }

        ++rebuilds;
    }

    // Has to follow the rebuild, since clearing the list drops the selection and an id can only be
    // selected once its item exists.
    choices.setSelectedId (selection + 1, juce::dontSendNotification);
    display.setText (displayText, false);
    // The moves below empty the local texts, so the controls must be written first, and
    // publishFaceTexts reads the caches, so it runs last.
    cachedCount = count;
    cachedSelection = selection;
    cachedTexts = std::move (texts);
    cachedDisplay = std::move (displayText);
    updating = wasUpdating;
    publishFaceTexts();
}

void TextSelectorEditor::publishFaceTexts()
{
    FaceTexts published;
    published.items.reserve (cachedTexts.size());

    for (std::size_t i = 0; i < cachedTexts.size(); ++i)
        published.items.push_back (cachedTexts[i].empty() ? "Item " + std::to_string (i + 1) : cachedTexts[i]);

    published.preview = previewText (cachedDisplay);
    // The copies are built before the lock is taken, so it covers just a swap. `published` was
    // declared earlier and is destroyed later than the lock, so the old strings are freed after it
    // is released.
    const std::scoped_lock lock (faceTextsLock);
    std::swap (faceTexts, published);
}

} // namespace Quorvane::Nimbrel::UI
