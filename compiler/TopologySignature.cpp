/*
 * Folds the compile context of a graph into one 64-bit hash state. topologySignature picks the
 * graph, builds the context under that graph's mutex, then folds in a tag, the node order, the
 * sorted node records and the edges, passing the state from each step to the next. Node and pin
 * records are sorted first, so the order of the containers they come from does not matter, while
 * node order and edge order are folded in as they stand because they count. Changing the sequence
 * of steps changes the number.
 */
#include "compiler/TopologySignature.h"

#include "compiler/SubmoduleFlattening.h"

#include <algorithm>
#include <mutex>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::PinKind;

std::uint64_t hashText (std::uint64_t state, std::string_view text) noexcept
{
    // The cast keeps a byte such as 0xC3 at 195; a signed char would widen with its high bits set
    // and fold in another value. The multiply after the loop marks the end of the text, so "ab"
    // then "c" takes different steps from "a" then "bc".
    for (const char c : text)
        state = (state ^ static_cast<std::uint8_t> (c)) * signatureHashPrime;

    return state * signatureHashPrime;
}

std::uint64_t hashInteger (std::uint64_t state, std::int32_t value) noexcept
{
    // -1 becomes eight 0xFF bytes. Shifting the value, rather than reading its memory, gives the
    // same byte order on every machine.
    const auto widened = static_cast<std::uint64_t> (static_cast<std::int64_t> (value));

    for (int byte = 0; byte < 8; ++byte)
        state = (state ^ ((widened >> (8 * byte)) & 0xFFu)) * signatureHashPrime;

    return state;
}

namespace
{
    constexpr std::size_t nodeRecordReserve = 128;

    std::int32_t kindCode (PinKind kind) noexcept
    {
        return static_cast<std::int32_t> (kind);
    }

    void appendPinRecords (char directionLetter, const std::unordered_map<Uuid, Loomwork::Graph::Pin>& pins,
                           std::vector<std::string>& records)
    {
        for (const auto& [pinId, pin] : pins)
        {
            if (pin.kind == PinKind::midi)
                continue;

            std::string record (1, directionLetter);
            record += "|" + idText (pinId) + "|" + std::to_string (kindCode (pin.kind)) + "|" + std::to_string (pin.index);
            records.push_back (std::move (record));
        }
    }

    std::string nodeRecord (const Uuid& id, const Loomwork::NodeProcessor& processor)
    {
        std::string record;
        record.reserve (nodeRecordReserve);
        record += idText (id);
        record += "|";
        record += processor.typeName();
        // Not the latency the module reports: a new one needs no new plan (the compiler reckons
        // the plan's chains again for the host).

        std::vector<std::string> pinRecords;
        appendPinRecords ('I', processor.inputs, pinRecords);
        appendPinRecords ('O', processor.outputs, pinRecords);
        // The pin maps are unordered, so without this sort the same module could give a different
        // record on another run.
        std::sort (pinRecords.begin(), pinRecords.end());

        for (const auto& pinRecord : pinRecords)
            record += "|" + pinRecord;

        return record;
    }
} // namespace

std::uint64_t topologySignature (const CompileSource& source, std::int32_t inputs, std::int32_t outputs)
{
    auto* graph = source.flatGraph != nullptr ? &source.flatGraph->graph : source.liveGraph;
    if (graph == nullptr)
        return 0;

    const std::scoped_lock lock (graph->mutex);
    const auto context = buildCompileContext (*graph, inputs, outputs);

    std::vector<std::string> nodeRecords;
    for (const auto& id : context.live)
        if (const auto processor = context.processors.find (id); processor != context.processors.end())
            nodeRecords.push_back (nodeRecord (id, *processor->second));

    std::sort (nodeRecords.begin(), nodeRecords.end());

    auto state = signatureHashStart;
    state = hashText (state, "NimbrelAudioCompileTopologySignature:v5");
    state = hashText (state, "node-order");

    // A parameter feeder that is not live gets no node record, so its place here and its cables
    // below are all it adds to the number.
    for (const auto& id : graph->nodeOrder)
        if (context.live.contains (id) || context.parameterFeeders.contains (id))
            state = hashText (state, idText (id));

    for (const auto& record : nodeRecords)
        state = hashText (state, record);

    state = hashText (state, "edge-order");

    for (const auto& edge : context.signalEdges)
    {
        if (! context.live.contains (edge.fromNode) || ! context.live.contains (edge.toNode))
            continue;

        state = hashText (state, idText (edge.fromNode));
        state = hashText (state, idText (edge.fromPin));
        state = hashInteger (state, kindCode (edge.fromKind));
        state = hashText (state, idText (edge.toNode));
        state = hashText (state, idText (edge.toPin));
        state = hashInteger (state, kindCode (edge.toKind));
    }

    for (const auto& edge : context.parameterEdges)
    {
        if (! context.parameterFeeders.contains (edge.fromNode) || ! context.parameterFeeders.contains (edge.toNode))
            continue;

        for (const auto* id : { &edge.fromNode, &edge.fromPin, &edge.toNode, &edge.toPin })
            state = hashText (state, idText (*id));
    }

    return state;
}

} // namespace Quorvane::Nimbrel::Compiler
