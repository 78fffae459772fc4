// Feeds arbitrary text to the GraphState JSON reader. Whatever the text, the reader must return a
// report without crashing, hanging or throwing, and a load that publishes nothing must leave the
// previous graph exactly as it was.

#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace
{
    namespace lw = Quorvane::Loomwork;
    namespace ser = Quorvane::Nimbrel::Serialization;

    struct Destination
    {
        lw::Graph graph;
        ser::NodeDescriptorMap descriptors;
        ser::GraphRateSettings settings { 1, 8, true };

        Destination()
        {
            auto gain = Quorvane::Nimbrel::Processors::createProcessor ("GainProcessor", &graph);
            lw::initialiseNewNode (*gain);
            gain->name = "Before";
            graph.addNode (gain);
        }

        juce::String text() { return ser::graphStateToText (ser::writeGraphState (&graph, descriptors, settings)); }
    };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Destination destination;
    const auto before = destination.text();
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));

    const auto report = ser::restoreGraphFromJson (text, &destination.graph, destination.descriptors, destination.settings,
                                                   ser::GraphLoadSource::sourcePatch, "fuzz", "Patch");

    if (! report.published && (destination.text() != before || ! (destination.settings == ser::GraphRateSettings { 1, 8, true })))
    {
        std::fputs ("A load that published nothing changed the destination graph.\n", stderr);
        std::abort();
    }

    if (report.published && report.modulesRestored > report.modulesDeclared)
    {
        std::fputs ("More modules restored than declared.\n", stderr);
        std::abort();
    }

    // Whatever was published must write back out and read in again.
    if (report.published)
    {
        Destination again;
        const auto second = ser::restoreGraphFromJson (destination.text(), &again.graph, again.descriptors, again.settings,
                                                       ser::GraphLoadSource::sourcePatch, "fuzz", "Patch");
        if (! second.published)
        {
            std::fputs ("A published graph wrote a document that cannot be read back.\n", stderr);
            std::abort();
        }
    }

    return 0;
}
