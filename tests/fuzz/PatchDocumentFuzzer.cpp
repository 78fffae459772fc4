// Feeds arbitrary text to the patch-file envelope reader (metadata, front panel, view sizes,
// variants and the wrapped graph form), then to the graph reader as a patch load does, and makes
// the document's references follow the renamed modules. Whatever the text, nothing may crash,
// hang or throw; the document must write into a patch file that reads back to the same document.

#include "documents/FrontPanelForms.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/ModuleRenameFollowing.h"
#include "documents/PatchDocument.h"
#include "documents/VariantForms.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    namespace lw = Quorvane::Loomwork;
    namespace ser = Quorvane::Nimbrel::Serialization;

    [[noreturn]] void fail (const char* why)
    {
        std::fputs (why, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }

    // The parts of a document a save writes, as text, to compare two documents.
    juce::String documentText (const ser::PatchDocument& document)
    {
        const auto written = ser::writePatchDocumentText (document, "{\"nodes\": [], \"edges\": []}");

        if (! written.isUsable())
            fail ("A document could not be written.");

        return written.text;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    auto contents = ser::loadPatchDocumentText (text);

    if (! contents.isUsable() && contents.graphText.isNotEmpty())
        fail ("An unusable patch handed on graph text.");

    if (contents.isUsable())
    {
        lw::Graph graph;
        ser::NodeDescriptorMap descriptors;
        auto report = ser::restoreGraphFromJson (contents.graphText, &graph, descriptors, contents.graphSettings,
                                                 ser::GraphLoadSource::sourcePatch, "fuzz", "Patch");

        if (report.published)
            ser::followModuleRenames (contents.document, report, "Patch");
    }

    // What a save writes must load back as the same document.
    const auto first = documentText (contents.document);
    const auto reread = ser::loadPatchDocumentText (first);

    if (! reread.isUsable() || documentText (reread.document) != first)
        fail ("A saved document did not read back the same.");

    return 0;
}
