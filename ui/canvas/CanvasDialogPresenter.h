#pragma once

#include "ui/canvas/CanvasDialogLayout.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/components/GraphViewTheme.h"

#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// What a frame of the dialog needs from the canvas.
struct DialogFrameContext
{
    const GraphViewTheme& theme;
    juce::uint32 nowMs = 0;          // the millisecond counter
    double nowHiResMs = 0.0;         // the high-resolution counter, for the About card's animation
    // Carries the outcome, field changes and the clipboard copy to the message thread; the canvas
    // passes one that drops calls once it is gone.
    MessageThreadPoster post;
};

// What a frame drew of the dialog, in screen pixels: the canvas's pointer handling and the tests
// read it.
struct DialogFrameReport
{
    struct Item
    {
        std::string name;   // a button's label as shown, or a field's key
        int kind = -1;      // a field's kind; -1 for a button
        CanvasRect bounds;
    };

    bool shown = false;
    CanvasRect window;
    std::vector<Item> fields;    // in drawing order
    std::vector<Item> buttons;   // left to right
};

// The canvas's one dialog at a time: every dialog of the editor, while the canvas draws it, is a
// modal popup drawn here from a `GraphDialogModel`. It edits its own copy of the model, posts each
// field change and finally the outcome to the message thread, and validates nothing: owners check
// the values in their callbacks.
//
// Threads: not locked itself. The canvas calls every member under the graph view's model lock: the
// frame (render thread) holds it while it draws, and message-thread installs take it.
class CanvasDialogPresenter
{
public:
    // Replaces any pending dialog; the replaced one's callbacks are dropped without being called.
    // A model with an empty title is no dialog.
    void setPendingDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                           GraphDialogFieldChangedCallback onFieldChanged);
    // A Yes/Cancel question: `onConfirm` runs only when it is accepted. Empty button texts become
    // "Yes" and "Cancel".
    void requestConfirmationDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                    const juce::String& cancelText, std::function<void()> onConfirm);

    [[nodiscard]] bool isDialogPending() const noexcept { return pendingDialog.title.isNotEmpty(); }
    [[nodiscard]] const GraphDialogModel& getPendingDialog() const noexcept { return pendingDialog; }

    // Render thread, inside a frame and inside the window the dialog belongs to: opens, sizes and
    // draws the pending dialog, if any.
    DialogFrameReport draw (const DialogFrameContext& context);

private:
    // Inside the popup: empties the slot, closes the popup and posts the outcome.
    void finishInFrame (bool accepted, const MessageThreadPoster& post);
    void drawContent (const DialogFrameContext& context, DialogFrameReport& report);
    void drawField (GraphDialogField& field, const DialogFrameContext& context, DialogFrameReport& report);
    void drawReorderList (GraphDialogField& field, DialogFrameReport& report);
    void drawButtons (const DialogFrameContext& context, DialogFrameReport& report);
    void drawAboutCard (const DialogFrameContext& context);
    void notifyFieldChanged (const std::string& key, const DialogFrameContext& context);
    [[nodiscard]] std::string popupIdentity() const;

    GraphDialogModel pendingDialog;
    GraphDialogResultCallback pendingDialogResult;
    GraphDialogFieldChangedCallback pendingDialogFieldChanged;
    bool pendingDialogOpenRequested = false;
    double dialogOpenedAt = 0.0;            // high-resolution ms; the About card only, else 0
    juce::uint32 copyConfirmedUntil = 0;    // 0: no "Copied!" showing
    // Told apart per install, so a dialog that replaces a shown one opens afresh at its own size.
    // The title is only shown: a "##" in a name it carries must not change an ImGui identity.
    unsigned installCount = 0;
    // The style's dimming colour as the context had it, put back for every dialog that dims (ImGui
    // reads it when it renders, after the dialog's own style changes are undone).
    std::optional<ImVec4> styleDimColour;
};

} // namespace Quorvane::Nimbrel::UI
