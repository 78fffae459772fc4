#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// Whether a dialog is a scrolling form of its sections or the animated About card.
struct GraphDialogStyle
{
    enum : int { form = 0, aboutCard = 1 };
};

// Which control shows a field. Any other value is shown by nothing and takes no space.
struct GraphDialogFieldKind
{
    enum : int { comboBox = 0, toggle = 1, slider = 2, text = 3, colour = 4, reorderList = 5 };

    [[nodiscard]] static constexpr bool isKnown (int kind) noexcept { return kind >= comboBox && kind <= reorderList; }
};

// A combo box item or a reorder-list row. Combo boxes list only ids above 0; reorder lists show all.
struct GraphDialogChoice
{
    int id = 0;
    juce::String text;

    friend bool operator== (const GraphDialogChoice&, const GraphDialogChoice&) = default;
};

// One typed input of a dialog. Which members a control reads and writes depends on `kind`:
// comboBox selectedId, toggle toggle, slider value (minimum..maximum by interval), text text,
// colour colour (empty: defaultColour applies), reorderList choices and selectedId.
struct GraphDialogField
{
    int kind = GraphDialogFieldKind::comboBox;
    std::string key;   // compared byte for byte
    juce::String label;
    juce::String description;
    std::vector<GraphDialogChoice> choices;
    int selectedId = 0;   // 0: none
    bool toggle = false;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    double interval = 0.01;
    juce::String text;
    std::optional<juce::Colour> colour;
    juce::Colour defaultColour { 0xFF000000u };
    bool canvasOnly = false;   // the component overlay builds, sizes and paints nothing for it

    // The colour a picker shows: the chosen one, else the default, always opaque.
    [[nodiscard]] juce::Colour shownColour() const noexcept;

    // Stores a picked colour; one equal to the default leaves `colour` empty, so that the caller
    // keeps its built-in default.
    void storePickedColour (juce::Colour picked) noexcept;

    friend bool operator== (const GraphDialogField&, const GraphDialogField&) = default;
};

struct GraphDialogSection
{
    juce::String title;         // bold above the section; may be empty
    juce::String description;   // up to two lines of help; may be empty
    std::vector<GraphDialogField> fields;

    friend bool operator== (const GraphDialogSection&, const GraphDialogSection&) = default;
};

// A dialog described as data: texts, buttons, size and style, and ordered sections of typed
// fields. The code that opens a dialog fills one, a renderer shows its own copy, and the answers
// are read back by field key. A value: copies are deep.
struct GraphDialogModel
{
    juce::String title;
    juce::String message;   // About style: the first line is the heading, the rest the details
    juce::String acceptText { "OK" };
    juce::String cancelText { "Cancel" };
    juce::String copyButtonText;   // empty: "Copy Info"
    juce::String copyText;         // what the copy button puts on the clipboard
    juce::StringArray credits;     // About style: the marquee's lines
    bool showCancel = false;
    bool showCopy = false;
    bool dimBackground = true;
    bool resizable = false;
    int width = 390;
    int height = 150;
    int heightOverride = 0;   // used instead of height when above 0
    int style = GraphDialogStyle::form;
    std::vector<GraphDialogSection> sections;

    // The card size asked for, before the renderer limits it to its parent.
    [[nodiscard]] int preferredHeight() const noexcept { return heightOverride > 0 ? heightOverride : height; }

    //==============================================================================
    // Look-ups by key. Every one answers with the first field that has the key, sections in order
    // and fields in order within each, whatever the field's kind; a missing key gives the fallback.
    [[nodiscard]] const GraphDialogField* findField (std::string_view key) const noexcept;
    [[nodiscard]] GraphDialogField* findField (std::string_view key) noexcept;

    [[nodiscard]] int getChoiceOr (std::string_view key, int fallback) const noexcept;
    [[nodiscard]] bool getToggleOr (std::string_view key, bool fallback) const noexcept;
    [[nodiscard]] double getNumberOr (std::string_view key, double fallback) const noexcept;
    [[nodiscard]] juce::String getTextOr (std::string_view key, juce::String fallback) const;
    [[nodiscard]] std::optional<juce::Colour> getColourOr (std::string_view key,
                                                           std::optional<juce::Colour> fallback) const noexcept;

    friend bool operator== (const GraphDialogModel&, const GraphDialogModel&) = default;
};

//==============================================================================
// Edits of a reorder-list field, shared by every renderer of one. The selection is the row whose
// choice has the field's selectedId.

// The selected row, or -1 (an empty list, or an id that no row has).
[[nodiscard]] int reorderSelectedRow (const GraphDialogField& field) noexcept;
// Swaps the selected row with the one `step` (-1 up, +1 down) away, which keeps the selection.
// False when there is no such row.
bool moveReorderSelection (GraphDialogField& field, int step);
// Removes the selected row; the row now at its place (or the new last row) becomes the selection,
// none (0) once the list is empty. False without a selection.
bool deleteReorderSelection (GraphDialogField& field);

// Runs exactly once, on the message thread, after the dialog has closed and been removed, with a
// copy of the model that lives for the call.
using GraphDialogResultCallback = std::function<void (bool accepted, const GraphDialogModel&)>;

// Runs on the message thread after every edit of a control, with the model holding the current
// values of all controls; the reference is valid only during the call.
using GraphDialogFieldChangedCallback = std::function<void (const GraphDialogModel&, std::string_view key)>;

// A yes-or-cancel question: the texts given, empty button texts read "Yes" and "Cancel", with a
// cancel button, at the default size. The result callback runs `onConfirm` only when accepted.
[[nodiscard]] GraphDialogModel makeConfirmationDialog (const juce::String& title, const juce::String& message,
                                                       const juce::String& confirmText, const juce::String& cancelText);
[[nodiscard]] GraphDialogResultCallback runOnAccept (std::function<void()> onConfirm);

// "Load d00iri": asked before a patch replaces one whose structure has unsaved changes, whether
// it comes from the preset browser, the "Load..." chooser or a file dropped onto the window.
[[nodiscard]] GraphDialogModel discardChangesBeforeLoadDialog();

} // namespace Quorvane::Nimbrel::UI
