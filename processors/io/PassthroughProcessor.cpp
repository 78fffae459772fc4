/*
 * Relays dispatched values from its input to its output. onDispatch does the work; the other
 * methods name the module, create its pins and copy it.
 */
#include "processors/io/PassthroughProcessor.h"

#include "engine/NodeNames.h"

namespace Quorvane::Nimbrel::Processors
{

PassthroughProcessor::PassthroughProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string PassthroughProcessor::displayName() const { return "passthrough"; }
std::string PassthroughProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> PassthroughProcessor::clone() const
{
    auto copy = std::make_shared<PassthroughProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    // The muted flag is the only state taken from the source.
    copy->muted = muted;
    return copy;
}

void PassthroughProcessor::createPins()
{
    addBuiltinInputPin (Loomwork::PinKind::audio);
    addBuiltinOutputPin (Loomwork::PinKind::audio);
}

// Whichever input the value came in on, it leaves through every output.
void PassthroughProcessor::onDispatch (Loomwork::Graph* graph, const std::optional<Loomwork::Graph::Pin>&, std::any& value)
{
    // Without a graph there is nothing to dispatch through, so the value goes no further.
    if (graph == nullptr)
        return;

    // Each output pin is handed the value in turn, in the order the container holds them.
    for (const auto& [pinId, pin] : outputs)
        pin.async_dispatch (graph, value);
}

} // namespace Quorvane::Nimbrel::Processors
