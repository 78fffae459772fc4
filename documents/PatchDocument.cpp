/*
 * Converts a PatchDocument to and from JSON and a ValueTree, and separates the graph's own text
 * from the document data around it. Loading text goes through guarded parsing and
 * readPatchDocument, then works out what text the graph reader should receive. Both document
 * readers end in finishDocument, so the same clean-up applies whichever form the data came from.
 * The view words and both viewSizesOf overloads share one index order, on which the readers and
 * writers depend.
 */
#include "documents/PatchDocument.h"

#include "documents/FrontPanelForms.h"
#include "documents/FrontPanelModel.h"
#include "documents/JsonText.h"
#include "documents/ParameterState.h"
#include "documents/VariantForms.h"
#include "processors/files/GuardedJson.h"

#include <array>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Entry i names the size at position i of both viewSizesOf arrays. Reordering the words alone
    // would, for example, load the "layout" size into the operate view.
    const char* const viewWords[] { "operate", "layout", "graph" };

    std::array<EditorViewSize*, 3> viewSizesOf (PatchDocument& document)
    {
        return { &document.operateViewSize, &document.layoutViewSize, &document.graphViewSize };
    }

    std::array<const EditorViewSize*, 3> viewSizesOf (const PatchDocument& document)
    {
        return { &document.operateViewSize, &document.layoutViewSize, &document.graphViewSize };
    }

    // A key holding a JSON null counts as absent, because JUCE parses null to a void var.
    bool hasPresent (const juce::var& object, const char* key)
    {
        const auto* dynamic = object.getDynamicObject();
        return dynamic != nullptr && dynamic->hasProperty (key) && ! dynamic->getProperty (key).isVoid();
    }

    // The caller must pass an object, as the pointer is used directly; readPatchDocument checks
    // this before the call chain starts. Unlike in hasPresent, a key holding null counts.
    bool hasAnyMetadataKey (const juce::var& object)
    {
        const auto* dynamic = object.getDynamicObject();

        for (const auto* key : { "patchId", "patchUuid", "title", "author", "description", "category", "tags" })
            if (dynamic->hasProperty (key))
                return true;

        return false;
    }

    // The first source found wins and nothing is merged: a "metadata" entry, then metadata keys at
    // the top level, then the entry inside "frontPanel". If "metadata" is present but has no
    // title, a top-level "title" is still ignored.
    PatchMetadata readMetadataFromSources (const juce::var& value)
    {
        if (hasPresent (value, "metadata"))
            return readPatchMetadataJson (value["metadata"]);

        if (hasAnyMetadataKey (value))
            return readPatchMetadataJson (value);

        if (const auto& frontPanel = value["frontPanel"]; hasPresent (frontPanel, "metadata"))
            return readPatchMetadataJson (frontPanel["metadata"]);

        return {};
    }

    void finishDocument (PatchDocument& document)
    {
        normalisePatchMetadata (document.metadata);
        sanitiseFrontPanelState (document.frontPanel);

        // The pointers lead into the document, so each assignment replaces its own stored size.
        for (auto* size : viewSizesOf (document))
            *size = sanitisedViewSize (*size);

        normaliseVariantSet (document.variants);
    }

    bool isAllowedDivider (std::int32_t divider)
    {
        return divider == 1 || divider == 2 || divider == 4 || divider == 8 || divider == 16;
    }

    // The wrapped form's "patchSettings": the keys of a graph-state "settings" object.
    Processors::GraphRateSettings readWrappedGraphSettings (const juce::var& value)
    {
        Processors::GraphRateSettings settings;

        if (auto* object = value.getDynamicObject())
        {
            if (object->hasProperty ("automationResolutionDivider"))
                settings.automationResolutionDivider = varToInt32 (object->getProperty ("automationResolutionDivider"));

            if (object->hasProperty ("modulationResolutionDivider"))
                settings.modulationResolutionDivider = varToInt32 (object->getProperty ("modulationResolutionDivider"));

            if (object->hasProperty ("forceAudioRateModulationFromAudioInputs"))
                settings.forceAudioRateModulationFromAudioInputs = object->getProperty ("forceAudioRateModulationFromAudioInputs");
        }

        // This runs on the defaults as well as on values that were read, so the result holds an
        // allowed divider whatever the input: 8 is kept, while 3 or 0 becomes 4.
        for (auto* divider : { &settings.automationResolutionDivider, &settings.modulationResolutionDivider })
            if (! isAllowedDivider (*divider))
                *divider = 4;

        return settings;
    }

    // Meant for values already known not to be objects, so whatever passes the other tests is
    // called a number. A "graph" of [] is reported as "a list".
    juce::String describeKind (const juce::var& value)
    {
        if (value.isVoid())
            return "null";

        if (value.isArray())
            return "a list";

        if (value.isString())
            return "a text";

        if (value.isBool())
            return "a true/false value";

        return "a number";
    }
} // namespace

//==============================================================================
PatchDocument::PatchDocument()
{
    // readPatchDocument keeps this page when its value is not an object, since frontPanel is then
    // not replaced.
    ensureDefaultFrontPanelPage (frontPanel);
}

juce::String patchJsonText (const juce::var& value)
{
    return writeJsonText (value, true);
}

PatchDocument readPatchDocument (const juce::var& value, const juce::File& file)
{
    PatchDocument document;

    // A value that is not an object skips this block and yields a default document, not an error.
    if (value.getDynamicObject() != nullptr)
    {
        document.frontPanel = readFrontPanel (value["frontPanel"]);

        if (const auto& sizes = value["editorViewSizes"]; sizes.getDynamicObject() != nullptr)
        {
            const auto targets = viewSizesOf (document);

            for (std::size_t i = 0; i < targets.size(); ++i)
                *targets[i] = readViewSizeJson (sizes, viewWords[i]);
        }

        document.variants = readVariantsJson (value["variants"]);
        document.metadata = readMetadataFromSources (value);
    }

    // The file name stands in only when no title was stored and the file exists: "Warm_Pad.json"
    // gives "Warm Pad". Doing this before finishDocument lets the title be normalised like a
    // stored one.
    if (document.metadata.title.isEmpty() && file != juce::File() && file.existsAsFile())
        document.metadata.title = file.getFileNameWithoutExtension().replace ("_", " ");

    finishDocument (document);
    return document;
}

PatchFileContents loadPatchDocumentText (const juce::String& text, const juce::File& file)
{
    PatchFileContents contents;
    // The whole text counts as the graph until a "graph" key shows otherwise, so a bare graph
    // document passes through unchanged.
    contents.graphText = text;

    // Text that cannot be parsed safely reads as no document; the graph reader, which takes the
    // text through the same guard, then refuses it with its own message.
    const auto guarded = parseGuardedJson (text);
    const auto& parsed = guarded.value;
    contents.document = readPatchDocument (parsed, file);

    if (const auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty ("graph"))
    {
        const auto& graph = object->getProperty ("graph");

        if (graph.getDynamicObject() == nullptr)
        {
            // Clearing the text keeps the wrapper from being handed on as if it were the graph.
            // The document read above stays in the result beside the problem text.
            contents.graphText = {};
            contents.problem = "This patch cannot be loaded: its \"graph\" entry is " + describeKind (graph)
                             + " where a graph document was expected.";
            return contents;
        }

        // The inner graph is written out again so that graphText holds it alone, without the
        // wrapper. A missing "patchSettings" reads as void and gives the default settings.
        contents.graphText = patchJsonText (graph);
        contents.graphSettings = readWrappedGraphSettings (object->getProperty ("patchSettings"));
    }

    return contents;
}

PatchDocument readPatchDocumentTree (const juce::ValueTree& tree)
{
    PatchDocument document;
    const auto frontPanel = tree.getChildWithName ("frontPanel");
    document.frontPanel = readFrontPanelTree (frontPanel);

    // Without this child the sizes keep their defaults, which finishDocument still passes through
    // sanitisedViewSize.
    if (const auto sizes = tree.getChildWithName ("editorViewSizes"); sizes.isValid())
    {
        const auto targets = viewSizesOf (document);

        for (std::size_t i = 0; i < targets.size(); ++i)
            *targets[i] = readViewSizeTree (sizes, viewWords[i]);
    }

    document.variants = readVariantsTree (tree.getChildWithName ("variants"));

    // A "metadata" child of the tree itself wins over one inside "frontPanel". If the front panel
    // is missing too, the reader is given an invalid tree.
    if (const auto metadata = tree.getChildWithName ("metadata"); metadata.isValid())
        document.metadata = readPatchMetadataTree (metadata);
    else
        document.metadata = readPatchMetadataTree (frontPanel.getChildWithName ("metadata"));

    finishDocument (document);
    return document;
}

void writePatchDocumentTree (const PatchDocument& document, juce::ValueTree& tree, const juce::ValueTree& frontPanelTree)
{
    tree.appendChild (writePatchMetadataTree (document.metadata), nullptr);
    // A valid frontPanelTree is added as it is and document.frontPanel is then not written. It
    // must not have a parent already, since a ValueTree can belong to only one.
    tree.appendChild (frontPanelTree.isValid() ? frontPanelTree : writeFrontPanelTree (document.frontPanel), nullptr);

    juce::ValueTree sizes ("editorViewSizes");
    const auto sources = viewSizesOf (document);

    for (std::size_t i = 0; i < sources.size(); ++i)
        writeViewSizeTree (sizes, viewWords[i], *sources[i]);

    tree.appendChild (sizes, nullptr);
    tree.appendChild (writeVariantsTree (document.variants), nullptr);
}

PatchTextWriteResult writePatchDocumentText (const PatchDocument& document, const juce::String& graphText)
{
    auto parsed = juce::JSON::parse (graphText);
    auto* object = parsed.getDynamicObject();

    // Failure is signalled by empty text together with a message; on success the message is the
    // empty one.
    if (object == nullptr)
        return { {}, "The patch could not be saved: its graph could not be written as a graph document." };

    // The document's entries are set on the graph object itself, replacing any of the same names,
    // with no "graph" wrapper around it. loadPatchDocumentText takes a text without a "graph" key
    // whole as the graph text and reads these entries from the same object.
    object->setProperty ("metadata", writePatchMetadataJson (document.metadata));
    object->setProperty ("frontPanel", writeFrontPanelJson (document.frontPanel));

    juce::var sizes (new juce::DynamicObject());
    const auto sources = viewSizesOf (document);

    for (std::size_t i = 0; i < sources.size(); ++i)
        writeViewSizeJson (sizes, viewWords[i], *sources[i]);

    object->setProperty ("editorViewSizes", sizes);
    object->setProperty ("variants", writeVariantsJson (document.variants));
    // `object` points into `parsed`, so the text written here includes the entries set above.
    return { patchJsonText (parsed), {} };
}

} // namespace Quorvane::Nimbrel::Serialization
