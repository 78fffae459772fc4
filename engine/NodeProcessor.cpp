/*
 * Supplies the shared behaviour of modules: neutral defaults for the virtual hooks, the sample
 * accumulators behind audio and modulation pins, and the route a parameter change takes. A change
 * reaches the module itself first; a user edit then goes on to the graph's listeners and to the
 * modules cabled into that parameter's pin. Accumulators must adopt a pin layout before samples
 * are delivered, because until then they have no slots and ignore input. Much of the graph-related
 * work depends on `ownerGraph`, which is null for a module in no graph.
 */
#include "engine/NodeProcessor.h"

#include <algorithm>

namespace Quorvane::Loomwork
{

//==============================================================================
void SampleAccumulators::adoptLayout (const std::vector<Uuid>& newInputIds, const std::vector<Uuid>& newOutputIds)
{
    // The position of an id in these lists is the index that `accumulate` and `readOutput` take,
    // so the order given here must match the one used by whoever moves the samples.
    inputIds = newInputIds;
    outputIds = newOutputIds;

    inputIndex.clear();
    outputIndex.clear();
    // If an id appeared twice, the map would keep the later position, while both slots would still
    // exist.
    for (std::uint32_t i = 0; i < inputIds.size(); ++i)
        inputIndex[inputIds[i]] = i;
    for (std::uint32_t i = 0; i < outputIds.size(); ++i)
        outputIndex[outputIds[i]] = i;

    inputs.assign (inputIds.size(), 0.0f);
    outputs.assign (outputIds.size(), 0.0f);
    // Stamps start at 0 and the generation at 1, so no input counts as current. Delivering 0.5 and
    // then 0.25 to one input stores 0.5 first and then sums to 0.75.
    inputStamps.assign (inputs.size(), 0);
    generation = 1;
}

// Silences the values but keeps ids, index maps and sizes, so the layout stays valid. Stamps and
// generation are reset together; otherwise an old stamp could match the restarted count and make a
// first delivery add instead of overwrite.
void SampleAccumulators::clear() noexcept
{
    std::fill (inputs.begin(), inputs.end(), 0.0f);
    std::fill (outputs.begin(), outputs.end(), 0.0f);
    std::fill (inputStamps.begin(), inputStamps.end(), 0);
    generation = 1;
}

//==============================================================================
NodeProcessor::NodeProcessor (Graph* owner) : ownerGraph (owner) {}
NodeProcessor::~NodeProcessor() = default;

void NodeProcessor::setOwnerGraph (Graph* graph) { ownerGraph = graph; }

StructureLock NodeProcessor::lockStructure() const
{
    return ownerGraph != nullptr ? ownerGraph->lockStructure() : StructureLock {};
}

// Accepts by default. Only a parameter pin of this module whose parameter asks for a certain
// source class can lead to a refusal.
bool NodeProcessor::acceptsConnection (Graph* graph, const Graph::Pin& source, const Graph::Pin& target)
{
    if (target.node != id || target.kind != PinKind::parameter)
        return true;

    // A parameter pin with no bound key, or whose key no longer finds a parameter, carries no
    // restriction, so the cable is accepted.
    const auto key = pinParameterKeys.find (target.id);
    if (key == pinParameterKeys.end())
        return true;

    const auto* parameter = findParameter (key->second);
    if (parameter == nullptr)
        return true;

    // Runs while the graph holds its mutex: read the node map directly.
    const auto sourceOwner = graph->nodes.find (source.node);
    // From here on the source has to be identified, so an unknown node or one that is not a
    // NodeProcessor is refused, even when the parameter requires no class.
    if (sourceOwner == graph->nodes.end())
        return false;

    const auto* sourceProcessor = dynamic_cast<const NodeProcessor*> (sourceOwner->second.get());
    if (sourceProcessor == nullptr)
        return false;

    // Zero means any source will do. The base `connectionSourceClass` answers 0, so with a
    // requirement of 2 a source that does not override it is refused.
    const auto required = parameter->requiredSourceClass;
    return required == 0 || sourceProcessor->connectionSourceClass (source) == required;
}

//==============================================================================
std::string NodeProcessor::shortName() const { return displayName(); }
bool NodeProcessor::isDeletable() const { return true; }
std::uint32_t NodeProcessor::nodeFlags() const { return 0; }
void NodeProcessor::populateContextMenu (const NodeContextMenuQuery&, std::vector<NodeContextMenuEntry>&) {}

std::optional<NodeContextMenuCommand> NodeProcessor::createContextMenuCommand (std::string_view, const NodeContextMenuQuery&)
{
    return std::nullopt;
}

void NodeProcessor::saveCustomState (juce::ValueTree&) const {}
void NodeProcessor::loadCustomState (const juce::ValueTree&) {}
bool NodeProcessor::isHiddenParameter (std::string_view) const { return false; }
juce::ValueTree NodeProcessor::getInstanceState() const { return {}; }
void NodeProcessor::setInstanceState (const juce::ValueTree&) {}
void NodeProcessor::resetInstanceState() {}
void NodeProcessor::refreshDerivedValues() {}
std::optional<std::pair<std::int32_t, std::int32_t>> NodeProcessor::preferredEditorSize() const { return std::nullopt; }
bool NodeProcessor::defaultEditorExpanded() const { return true; }
int NodeProcessor::connectionSourceClass (const Graph::Pin&) const { return 0; }
Graph* NodeProcessor::nestedGraph() noexcept { return nullptr; }
juce::Component* NodeProcessor::createEditor (const GraphViewTheme&) { return nullptr; }

//==============================================================================
void NodeProcessor::prepare (const std::vector<Uuid>& audioInputIds, const std::vector<Uuid>& audioOutputIds)
{
    audio.adoptLayout (audioInputIds, audioOutputIds);
}

void NodeProcessor::prepareStepLength (std::uint32_t) {}

void NodeProcessor::configurePins (const std::vector<Uuid>& modulationInputIds, const std::vector<Uuid>& modulationOutputIds)
{
    modulation.adoptLayout (modulationInputIds, modulationOutputIds);
}

void NodeProcessor::clearBuffers()
{
    audio.clear();
    modulation.clear();
}

void NodeProcessor::resetState() {}
void NodeProcessor::beginAudioInputCycle() noexcept { audio.beginCycle(); }
void NodeProcessor::accumulateAudioInput (std::uint32_t index, float value) noexcept { audio.accumulate (index, value); }
float NodeProcessor::readAudioOutput (std::uint32_t index) const noexcept { return audio.readOutput (index); }
// By default a module works one sample at a time, without block processing and with no latency to
// report.
std::uint32_t NodeProcessor::processingBlockSize() const { return 1; }
bool NodeProcessor::usesBlockProcessing() const { return false; }
std::uint32_t NodeProcessor::processingLatency() const { return 0; }
void NodeProcessor::processSample() noexcept {}
void NodeProcessor::onTransportChanged (const TransportSnapshot&) {}
void NodeProcessor::processSampleBlock (const SampleBlock&) {}
void NodeProcessor::beginModulationInputCycle() noexcept { modulation.beginCycle(); }
void NodeProcessor::accumulateModulationInput (std::uint32_t index, float value) noexcept { modulation.accumulate (index, value); }
float NodeProcessor::readModulationOutput (std::uint32_t index) const noexcept { return modulation.readOutput (index); }
void NodeProcessor::updateControlInputs() noexcept {}

//==============================================================================
void NodeProcessor::createParameters() {}

// Pins come first, so those made by `createPins` already exist when `createParameters` runs.
void NodeProcessor::declarePinsAndParameters()
{
    createPins();
    createParameters();
}

void NodeProcessor::onStructuralParameterChanged (const std::string&) {}
void NodeProcessor::onParameterChanged (Parameter*, std::int32_t) {}
bool NodeProcessor::isStructuralParameter (Parameter*) { return false; }

// Changes are dispatched one by one in array order, so a later entry sees the effects of earlier
// ones; null parameters are skipped.
void NodeProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (changes[i].parameter != nullptr)
            dispatchParameterChange (changes[i].parameter, changes[i].origin);
}

void NodeProcessor::onPinAdded (Uuid, PinKind, PinDirection) {}
void NodeProcessor::onPinRemoved (Uuid, PinKind) {}
void NodeProcessor::onLinkedParameterChanged (Uuid, float) {}

//==============================================================================
void NodeProcessor::dispatchParameterChange (Parameter* parameter, std::int32_t origin)
{
    // The module hears of a change whatever its origin, and before anyone else, so listeners see
    // it after it has reacted.
    onParameterChanged (parameter, origin);

    // Changes of other origins stop here and reach neither listeners nor linked modules. The graph
    // pointer is read after the callback, which may have changed it.
    if (origin != ChangeOrigin::userEdit || ownerGraph == nullptr)
        return;

    if (isStructuralParameter (parameter))
    {
        ownerGraph->notifyGraphChanged (GraphEvent { GraphEventKind::structuralParameterChanged });
    }
    else
    {
        // The map is searched by address because the parameter arrives without its key, which
        // listeners are given. One no longer in `parameters`, such as a retired one, is not found
        // and is announced by the general event instead.
        const auto entry = std::find_if (parameters.begin(), parameters.end(),
                                         [parameter] (const auto& e) { return &e.second == parameter; });

        if (entry != parameters.end())
            ownerGraph->notifyParameterChanged (*this, entry->second, entry->first);
        else
            ownerGraph->notifyGraphChanged (GraphEvent { GraphEventKind::parameterChanged });
    }

    // A listener may have moved the node out of its graph.
    if (ownerGraph == nullptr || parameter->pinId.is_nil())
        return;

    // Dispatch relies on the graph not being edited concurrently; it takes no graph lock. The
    // sources are collected first so that a callback may edit the graph safely.
    std::vector<std::pair<std::shared_ptr<NodeProcessor>, Uuid>> linkedSources;

    // Cables are matched by both target node and target pin. A source with two cables into this
    // pin is listed twice, once for each of its output pins.
    for (const auto& [edgeId, edge] : ownerGraph->edges)
    {
        if (edge.toNode != id || edge.toPin != parameter->pinId)
            continue;

        const auto source = ownerGraph->nodes.find (edge.fromNode);
        if (source == ownerGraph->nodes.end())
            continue;

        // The shared pointer keeps the source module alive until its callback has run, even if an
        // earlier callback deletes it from the graph.
        if (auto sourceProcessor = std::dynamic_pointer_cast<NodeProcessor> (source->second))
            linkedSources.emplace_back (std::move (sourceProcessor), edge.fromPin);
    }

    // The value is read anew for each source, so if one callback alters the parameter, the sources
    // after it receive the altered value.
    for (const auto& [sourceProcessor, sourcePin] : linkedSources)
        sourceProcessor->onLinkedParameterChanged (sourcePin, parameter->value);
}

//==============================================================================
bool NodeProcessor::submitAudioThreadCommandForThis (std::function<void (NodeProcessor&)> apply)
{
    // Without a graph there is nothing to carry the command to the audio thread, so `apply` is
    // dropped without being run.
    if (ownerGraph == nullptr)
        return false;

    return ownerGraph->submitAudioThreadCommand (id, std::move (apply));
}

std::string NodeProcessor::problemText() const { return {}; }

// Replaces the whole set of bits rather than adding to it: passing 0x2 while 0x1 is set leaves
// only 0x2, so callers must merge in the bits they want kept.
void NodeProcessor::setStatusFlags (std::uint32_t newFlags)
{
    if (newFlags == statusFlags)
        return;

    // Stored before the callback, which can then read the new flags; setting equal flags has
    // already returned without notifying.
    statusFlags = newFlags;

    if (statusChangedCallback)
        statusChangedCallback();
}

} // namespace Quorvane::Loomwork
