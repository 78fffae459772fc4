#pragma once

#include "documents/VariantSet.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/CanvasTopBar.h"
#include "ui/components/GraphDialogModel.h"

#include <functional>

namespace Quorvane::Loomwork { class Graph; }

namespace Quorvane::Nimbrel::UI
{

// The variant popup (the top bar's selector and the actions menu's "Variants") and the three
// variant dialogs with the delete confirmation. Every change goes through the graph view's variant
// commands on the message thread; the canvas never edits the variant list itself.

// What the dialogs need of the canvas. Message thread: the openers and the result handlers run
// there, and every member is called there only.
struct VariantDialogServices
{
    GraphCanvasHost* host = nullptr;
    std::function<void (GraphDialogModel, GraphDialogResultCallback)> showDialog;
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        const juce::String& cancelText, std::function<void()> onConfirm)> confirm;
    // The status toast, for 2200 ms at scale 0.92.
    std::function<void (const juce::String& text)> showFailure;
};

//==============================================================================
// The dialog models.
[[nodiscard]] GraphDialogModel makeCreateVariantDialog (const juce::String& activeName, const Serialization::VariantSet& variants);
[[nodiscard]] GraphDialogModel makeEditVariantDialog (const Serialization::PatchVariant& variant, Loomwork::Graph* graph);
[[nodiscard]] GraphDialogModel makeVariantManagerDialog (const Serialization::VariantSet& variants);

// One toggle per module of `graph` that a variant can hold, submodules' modules under their
// name's prefix (the submodule itself has none); on when `scope` stores values for it.
void appendVariantModuleFields (GraphDialogSection& section, Loomwork::Graph& graph,
                                const Serialization::VariantScopeState& scope, const juce::String& prefix);

//==============================================================================
// Message thread: build the dialog from the document as it is now and show it; nothing when the
// document has nothing to show (no active variant to edit, no variant to manage).
void openCreateVariantDialog (const VariantDialogServices& services);
void openEditVariantDialog (const VariantDialogServices& services);
void openVariantManagerDialog (const VariantDialogServices& services);
void requestDeleteActiveVariant (const VariantDialogServices& services, const juce::String& variantName);

// Render thread, inside an open popup or menu: the popup's items. Each choice is posted to the
// message thread, where `services` (owned by the canvas, alive while the poster delivers) acts.
void drawVariantPopupContents (const TopBarStatus& status, const MessageThreadPoster& post,
                               const VariantDialogServices& services);

} // namespace Quorvane::Nimbrel::UI
