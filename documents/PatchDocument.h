#pragma once

#include "documents/EditorViewSize.h"
#include "documents/FrontPanelState.h"
#include "documents/PatchMetadata.h"
#include "documents/VariantSet.h"

#include "processors/nested/SubmoduleProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

// Everything a patch carries besides its graph. The processor keeps one for the loaded patch and
// writes it into every saved patch file and host state.
struct PatchDocument
{
    PatchDocument();

    PatchMetadata metadata;
    FrontPanelState frontPanel;   // holds the page "main"
    EditorViewSize operateViewSize;
    EditorViewSize layoutViewSize;
    EditorViewSize graphViewSize;
    VariantSet variants;
};

// A patch file's text taken apart: the document, and the text and starting rate settings that the
// graph-state reader gets.
struct PatchFileContents
{
    PatchDocument document;
    juce::String graphText;
    Processors::GraphRateSettings graphSettings;

    // Empty when graphText may be handed to the graph-state reader. Otherwise a sentence for the
    // user: the file must not replace the loaded patch, and graphText is empty.
    juce::String problem;

    [[nodiscard]] bool isUsable() const { return problem.isEmpty(); }
};

// The saved patch text, or why there is none (the previous file must then be kept).
struct PatchTextWriteResult
{
    juce::String text;
    juce::String problem;

    [[nodiscard]] bool isUsable() const { return problem.isEmpty(); }
};

// `value` is the parsed file; `file` is where it came from (may not exist), used for a missing title.
[[nodiscard]] PatchDocument readPatchDocument (const juce::var& value, const juce::File& file);

// Splits a patch file's text (a graph-state document with the envelope keys at its top level, or
// the wrapped form {"graph": {...}, "patchSettings": {...}, ...}). A wrapped "graph" that is not
// an object makes the contents unusable.
[[nodiscard]] PatchFileContents loadPatchDocumentText (const juce::String& text, const juce::File& file = {});

// Reads the "metadata", "frontPanel", "editorViewSizes" and "variants" children of `tree`.
[[nodiscard]] PatchDocument readPatchDocumentTree (const juce::ValueTree& tree);

// Appends those four children to `tree`; `frontPanelTree`, when valid, is appended in place of
// one written from the document.
void writePatchDocumentTree (const PatchDocument& document, juce::ValueTree& tree, const juce::ValueTree& frontPanelTree);

// Adds the envelope keys to the graph-state JSON text and returns the one-line file text. Refused
// when the graph text is not a JSON object, since the file would lose the document.
[[nodiscard]] PatchTextWriteResult writePatchDocumentText (const PatchDocument& document, const juce::String& graphText);

// JSON text on one line, at most 15 decimal places: the form of every patch file.
[[nodiscard]] juce::String patchJsonText (const juce::var& value);

} // namespace Quorvane::Nimbrel::Serialization
