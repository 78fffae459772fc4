// Grows each small input into a document of up to a few megabytes and loads it as a patch file
// and, when it publishes, again through the host-state tree form. The input is a recipe: its first
// byte picks where a fragment is repeated (modules, cables, front-panel items, variants, variant
// entries, the whole text, or the patch's tags), the next two bytes how many megabytes to reach, and the rest is the
// fragment, in which "#" stands for the running index. Loading must cost about linear time in the
// size: run with a per-input timeout (-timeout) so that a path that grows faster than the input
// shows as a timeout; nothing may crash, throw or leave a refused load's graph changed.

#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeReader.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/ModuleRenameFollowing.h"
#include "documents/PatchDocument.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
    namespace lw = Quorvane::Loomwork;
    namespace ser = Quorvane::Nimbrel::Serialization;

    constexpr std::size_t megabyte = 1024 * 1024;
    constexpr std::size_t largestDocumentBytes = 4 * megabyte;

    [[noreturn]] void fail (const char* why)
    {
        std::fputs (why, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }

    struct Shape
    {
        const char* prefix;
        const char* separator;
        const char* suffix;
    };

    // Where the fragment repeats. Each keeps the rest of a patch around it.
    constexpr std::array<Shape, 7> shapes { {
        { R"({"nodes": [)", ", ", R"(], "edges": []})" },
        { R"({"nodes": [{"type": "GainProcessor", "name": "A"}, {"type": "GainProcessor", "name": "B"}], "edges": [)", ", ", "]}" },
        { R"({"nodes": [], "edges": [], "frontPanel": {"items": [)", ", ", "]}}" },
        { R"({"nodes": [], "edges": [], "variants": {"items": [)", ", ", "]}}" },
        { R"({"nodes": [], "edges": [], "variants": {"items": [{"name": "V", "modules": {)", ", ", "}}]}}" },
        { "", "", "" },
        { R"({"nodes": [], "edges": [], "metadata": {"tags": [)", ", ", "]}}" },
    } };

    std::string fragmentWithIndex (std::string_view fragment, std::size_t index)
    {
        std::string text;
        const auto number = std::to_string (index);

        for (const auto c : fragment)
            if (c == '#')
                text += number;
            else
                text += c;

        return text;
    }

    std::string grownDocument (const std::uint8_t* data, std::size_t size)
    {
        const auto& shape = shapes[data[0] % shapes.size()];
        const auto targetBytes = std::min (largestDocumentBytes, (static_cast<std::size_t> (data[1]) % 4 + 1) * megabyte
                                                                   + static_cast<std::size_t> (data[2]) * 4096);
        const std::string_view fragment (reinterpret_cast<const char*> (data + 3), size - 3);

        std::string text = shape.prefix;

        for (std::size_t index = 0; text.size() < targetBytes; ++index)
        {
            if (index > 0)
                text += shape.separator;

            text += fragmentWithIndex (fragment, index);
        }

        return text + shape.suffix;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;

    const auto document = grownDocument (data, size);
    auto contents = ser::loadPatchDocumentText (juce::String::fromUTF8 (document.data(), static_cast<int> (document.size())));

    if (! contents.isUsable())
        return 0;

    lw::Graph graph;
    ser::NodeDescriptorMap descriptors;
    auto report = ser::restoreGraphFromJson (contents.graphText, &graph, descriptors, contents.graphSettings,
                                             ser::GraphLoadSource::sourcePatch, "scaled", "Patch");

    if (! report.published)
    {
        if (! graph.nodes.empty())
            fail ("A refused load changed the graph.");

        return 0;
    }

    ser::followModuleRenames (contents.document, report, "Patch");
    ser::reportPatchMetadataCaps (contents.document.metadata, report, "Patch");

    // The document through the tree form too, as a host state stores it.
    juce::ValueTree session ("session");
    ser::writePatchDocumentTree (contents.document, session, {});
    if (ser::readPatchDocumentTree (session).metadata.tags != contents.document.metadata.tags)
        fail ("The patch's tags did not survive the tree form.");

    // The same graph through the tree form a host state uses.
    juce::ValueTree tree ("graph");
    if (! ser::writeGraphStateTree (&graph, descriptors, contents.graphSettings, tree, "Patch").complete)
        return 0;

    lw::Graph again;
    ser::NodeDescriptorMap againDescriptors;
    auto againSettings = contents.graphSettings;

    if (! ser::restoreGraphFromValueTree (tree, &again, againDescriptors, againSettings, ser::GraphLoadSource::sourceHostState,
                                          "scaled", "Patch").published)
        fail ("A published graph wrote a tree that cannot be restored.");

    return 0;
}
