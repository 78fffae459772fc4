#pragma once

#include "documents/PatchMetadata.h"
#include "ui/canvas/VariantAndPatchRules.h"
#include "ui/components/GraphViewTheme.h"

#include <imgui.h>

#include <array>
#include <functional>

namespace Quorvane::Nimbrel::UI
{

// The modal popup in which the user edits the open patch's title, author, category, tags and
// description. Render thread, inside the frame; Save hands the new metadata (normalised) to the
// caller, which writes it to the document on the message thread. No undo step.
class CanvasPatchInformationPopup
{
public:
    static constexpr const char* popupId = "Patch Information##front-panel-metadata-popup";

    // Fills the edit buffers from the document's metadata, or empties them without one.
    void prepare (const Serialization::PatchMetadata* metadata);

    // Draws the popup while it is open (nothing without a document). `save` gets the edited
    // metadata when Save is pressed.
    void draw (const GraphViewTheme& theme, bool hasDocument,
               const std::function<void (Serialization::PatchMetadata)>& save);

    // The fields as the buffers hold them now, and what Save would store.
    [[nodiscard]] PatchInformationFields currentFields() const;
    [[nodiscard]] Serialization::PatchMetadata metadataToSave() const;

    // For tests and the frame: the buffers, each zero-terminated within its size.
    std::array<char, patchTitleBufferBytes> titleBuffer {};
    std::array<char, patchAuthorBufferBytes> authorBuffer {};
    std::array<char, patchTagsBufferBytes> tagsBuffer {};
    std::array<char, patchDescriptionBufferBytes> descriptionBuffer {};
    std::string categoryKey = "misc";

private:
    // The description's multi-line field, `size` large, its text wrapped to the field while it is
    // not being edited.
    void drawDescriptionField (ImVec2 size);

    PatchInformationFields prepared;
};

} // namespace Quorvane::Nimbrel::UI
