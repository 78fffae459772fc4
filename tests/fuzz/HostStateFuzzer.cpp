// Feeds arbitrary bytes to the document-level half of a host-state restore: decoding the host's
// block, reading the layout, patch document and variant runtime, and restoring the graph child.
// Whatever the bytes, nothing may crash, hang or throw; a restore that publishes nothing must leave
// the destination graph, its descriptors and its rate settings exactly as they were; a published
// graph must write a graph child that restores again.

#include "documents/GraphStateTreeWriter.h"
#include "engine/NodeNames.h"
#include "plugin/GraphLoadReportText.h"
#include "plugin/SessionRestore.h"
#include "processors/ProcessorRegistry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    namespace lw = Quorvane::Loomwork;
    namespace ser = Quorvane::Nimbrel::Serialization;
    namespace plugin = Quorvane::Nimbrel::Plugin;

    const ser::GraphRateSettings initialSettings { 1, 8, true };

    // The running session a restore may replace: one named gain module.
    struct Destination
    {
        lw::Graph graph;
        ser::NodeDescriptorMap descriptors;
        ser::GraphRateSettings settings = initialSettings;

        Destination()
        {
            auto gain = Quorvane::Nimbrel::Processors::createProcessor ("GainProcessor", &graph);
            lw::initialiseNewNode (*gain);
            gain->name = "Before";
            graph.addNode (gain);
        }

        // The tree form keeps identities, so a graph replaced by a look-alike shows too.
        juce::ValueTree tree()
        {
            juce::ValueTree graphChild ("graph");
            ser::writeGraphStateTree (&graph, descriptors, settings, graphChild, "Patch");
            return graphChild;
        }
    };

    [[noreturn]] void fail (const char* why)
    {
        std::fputs (why, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }

    // The state a save of `destination` would hand the host, reduced to its graph child.
    juce::ValueTree stateWithGraphOf (Destination& destination)
    {
        juce::ValueTree state ("parameters-1.0.0");
        state.appendChild (destination.tree(), nullptr);
        return state;
    }

    void checkReadersAreLenient (const juce::ValueTree& state)
    {
        const auto parts = plugin::readSessionTreeParts (state);
        const auto& layout = parts.layout;
        if (layout.editorViewMode < -1 || layout.editorViewMode >= plugin::EditorLayout::viewCount)
            fail ("The editor layout kept a view mode outside 0..3.");
        for (const auto& size : layout.editorWindowSizes)
            if ((size.width > 0) != (size.height > 0))
                fail ("The editor layout kept half a window size.");

        const auto active = plugin::settledActiveVariantName (parts.variantRuntime.activeName, parts.document.variants);
        if (active.isEmpty())
            fail ("A restore settled on an empty active variant name.");
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto state = plugin::decodeHostState (data, static_cast<int> (size));
    if (! state.isValid())
        return 0;

    checkReadersAreLenient (state);

    Destination destination;
    const auto before = destination.tree();
    const auto report = plugin::restoreSessionGraph (state, destination.graph, destination.descriptors, destination.settings);

    if (! plugin::formatGraphLoadReport (report).startsWith ("DAW/session state "))
        fail ("The restore report does not name the session state.");

    if (! report.published)
    {
        if (! destination.tree().isEquivalentTo (before) || ! (destination.settings == initialSettings))
            fail ("A refused restore changed the destination graph.");
        return 0;
    }

    if (report.modulesRestored > report.modulesDeclared)
        fail ("More modules restored than declared.");

    Destination again;
    const auto second = plugin::restoreSessionGraph (stateWithGraphOf (destination), again.graph, again.descriptors,
                                                     again.settings);
    if (! second.published)
        fail ("A published graph wrote a graph child that cannot be restored again.");

    return 0;
}
