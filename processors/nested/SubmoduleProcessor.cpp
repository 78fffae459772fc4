#include "processors/nested/SubmoduleProcessor.h"

#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"
#include "engine/ParameterSets.h"

#include <algorithm>
#include <mutex>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::PinDirection;
using Loomwork::PinKind;
using Loomwork::PinSide;
using Loomwork::Uuid;

namespace
{
    constexpr std::int32_t editorWidth = 160;
    constexpr std::int32_t editorHeight = 118;

    PinSide externalSideOf (SubmodulePortKind kind) noexcept
    {
        return isInputPort (kind) ? PinSide::input : PinSide::output;
    }

    std::string pinNamePrefix (SubmodulePortKind kind)
    {
        switch (kind)
        {
            case SubmodulePortKind::audioInput:       return "audioIn";
            case SubmodulePortKind::audioOutput:      return "audioOut";
            case SubmodulePortKind::modulationInput:  return "modIn";
            case SubmodulePortKind::modulationOutput: return "modOut";
            case SubmodulePortKind::parameterInput:   return "paramIn";
            case SubmodulePortKind::parameterOutput:  return "paramOut";
        }

        return "port";
    }

    // The port module's pin with the lowest index on its port side; nil when it has none.
    Uuid portPinOf (const SubmodulePortProcessor& port)
    {
        const auto& pins = isInputPort (port.portKind()) ? port.outputs : port.inputs;
        const Graph::Pin* lowest = nullptr;

        for (const auto& [id, pin] : pins)
            if (lowest == nullptr || pin.index < lowest->index)
                lowest = &pin;

        return lowest != nullptr ? lowest->id : Uuid {};
    }
} // namespace

//==============================================================================
SubmoduleProcessor::SubmoduleProcessor (Graph* owner)
    : NodeProcessor (owner), inner (owner != nullptr ? owner->context : nullptr)
{
    // Commands of inner modules end in the ring of the graph at the top of the chain, through the
    // parent link (an atomic, which producers on any thread may read while the submodule moves);
    // while the submodule has no owner the forwarder drops them.
    inner.setAudioThreadCommandParent (owner);
    inner.setAudioThreadCommandForwarder ([] (Uuid, std::function<void (NodeProcessor&)>) { return false; });
    inner.addListener (this);

    if (owner != nullptr)
        Loomwork::followGraphTiming (inner, *owner);
}

SubmoduleProcessor::~SubmoduleProcessor()
{
    inner.setAudioThreadCommandParent (nullptr);
    inner.setAudioThreadCommandForwarder ({});
    inner.removeListener (this);
    // A module that outlives this submodule (something else still holds it: a Pd module's worker
    // keeps running) no longer reads the inner graph, which goes with it. A nested submodule lets
    // go of its own owner only: the graphs below it stay where they are, and walking them from
    // every level would make tearing down a deep chain take time in the square of its depth.
    for (const auto& module : Loomwork::snapshotProcessors (inner))
    {
        if (module->ownerGraph != &inner)
            continue;
        if (auto* nested = dynamic_cast<SubmoduleProcessor*> (module.get()))
            nested->adoptOwner (nullptr);
        else
            module->setOwnerGraph (nullptr);
    }
    clearInnerGraph();
}

void SubmoduleProcessor::adoptOwner (Graph* graph)
{
    ownerGraph = graph;
    inner.setAudioThreadCommandParent (graph);
    inner.setParentContext (graph != nullptr ? graph->context : nullptr);

    if (graph != nullptr)
        Loomwork::followGraphTiming (inner, *graph);
}

// The whole tree below follows: every module is pointed at the graph that holds it, and every
// inner graph takes its holder's context and timing. Nested submodules are reached by the walk.
void SubmoduleProcessor::setOwnerGraph (Graph* graph)
{
    // Every path that changes a graph's context or timing passes it down the tree: when this
    // submodule already follows `graph`, so does everything below it. Copying a deep tree adds
    // each level this way, so the walk would otherwise run once per level.
    const bool alreadyFollowing = graph != nullptr && graph == ownerGraph && inner.enclosingGraph() == graph
                               && inner.context == graph->context && Loomwork::hasGraphTiming (inner, *graph);
    adoptOwner (graph);

    if (alreadyFollowing)
        return;

    Loomwork::visitModulesWithHolders (inner, [] (Graph& holder, const std::shared_ptr<NodeProcessor>& module)
    {
        if (auto* nested = dynamic_cast<SubmoduleProcessor*> (module.get()))
            nested->adoptOwner (&holder);
        else
            module->setOwnerGraph (&holder);
        return true;
    });
}

void SubmoduleProcessor::onDispatch (Graph*, const std::optional<Pin>&, std::any&) {}
std::string SubmoduleProcessor::displayName() const { return "Submodule"; }
std::string SubmoduleProcessor::shortName() const { return submoduleName.empty() ? "Submodule" : submoduleName; }
std::string SubmoduleProcessor::typeName() const { return "SubmoduleProcessor"; }

void SubmoduleProcessor::saveCustomState (juce::ValueTree& state) const
{
    state.setProperty ("submoduleName", juce::String (submoduleName), nullptr);
}

void SubmoduleProcessor::loadCustomState (const juce::ValueTree& state)
{
    submoduleName = state.hasProperty ("submoduleName") ? state["submoduleName"].toString().toStdString() : "Submodule";
}

std::optional<std::pair<std::int32_t, std::int32_t>> SubmoduleProcessor::preferredEditorSize() const
{
    return std::pair { editorWidth, editorHeight };
}

bool SubmoduleProcessor::defaultEditorExpanded() const { return true; }

std::string SubmoduleProcessor::problemText() const
{
    return isNestedTooDeep() ? "Nested too deeply: not played" : std::string();
}
void SubmoduleProcessor::createPins() { rebuildSubmodulePins (false); }

const SubmoduleBoundaryPort* SubmoduleProcessor::findBoundaryPort (const Uuid& portNodeId, SubmodulePortKind kind) const
{
    const auto found = std::find_if (boundary.begin(), boundary.end(), [&] (const auto& port)
    {
        return port.portNodeId == portNodeId && port.portKind == kind;
    });

    return found != boundary.end() ? &*found : nullptr;
}

//==============================================================================
void SubmoduleProcessor::onInnerGraphChanged (const Loomwork::GraphEvent& event)
{
    if (suspended)
        return;

    switch (event.kind)
    {
        case Loomwork::GraphEventKind::nodeAdded:
        case Loomwork::GraphEventKind::nodeRemoved:
        case Loomwork::GraphEventKind::pinsChanged:
            rebuildSubmodulePins (true);
            return;

        case Loomwork::GraphEventKind::structuralParameterChanged:
        case Loomwork::GraphEventKind::parameterChanged:
        case Loomwork::GraphEventKind::bindingsChanged:
        case Loomwork::GraphEventKind::latencyChanged:
            if (ownerGraph != nullptr)
                ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { event.kind });
            return;

        default:
            return;
    }
}

// The module named is the inner one, so a change at any depth reaches the root graph's
// listeners naming the module that owns the parameter.
void SubmoduleProcessor::onInnerParameterChanged (NodeProcessor& node, const Loomwork::Parameter& parameter,
                                                  const std::string& key)
{
    if (! suspended && ownerGraph != nullptr)
        ownerGraph->notifyParameterChanged (node, parameter, key);
}

//==============================================================================
void SubmoduleProcessor::rebuildSubmodulePins (bool notify)
{
    bool changed = ensureUniqueInnerNodeNames();

    portList = collectSubmodulePorts();
    changed |= removeStaleBoundaryPorts (portList);

    for (const auto& port : portList)
        changed |= createOrUpdateExternalPin (port);

    changed |= allocatePortPins (portList);

    rebuildPinLocationMap (PinSide::input);
    rebuildPinLocationMap (PinSide::output);
    refreshPinLayout();
    mirrorPinsIntoOwnerGraph();
    publishBoundary();

    if (! changed || ! notify)
        return;

    if (pinsChangedCallback)
        pinsChangedCallback();

    if (appearanceChangedCallback)
        appearanceChangedCallback();

    if (ownerGraph != nullptr && attached)
        ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::pinsChanged });
}

bool SubmoduleProcessor::allocatePortPins (const std::vector<SubmodulePort>& ports)
{
    std::vector<Uuid> inputOrder, outputOrder;

    for (const auto& binding : bindingsInPortOrder (ports))
        (isInputPort (binding.portKind) ? inputOrder : outputOrder).push_back (binding.externalPinId);

    const bool inputsChanged = applyBuiltinPinOrder (PinSide::input, inputOrder);
    const bool outputsChanged = applyBuiltinPinOrder (PinSide::output, outputOrder);
    return inputsChanged || outputsChanged;
}

SubmoduleBoundary SubmoduleProcessor::bindingsInPortOrder (const std::vector<SubmodulePort>& ports) const
{
    SubmoduleBoundary bindings;

    for (const auto& port : ports)
        if (port.processor != nullptr)
            if (const auto* binding = findBoundaryPort (port.nodeId, port.processor->portKind()))
                bindings.push_back (*binding);

    return bindings;
}

// The inner names become the external pins' names, so no two may be equal. Of two modules with
// one name, the one whose identity sorts first is renamed.
bool SubmoduleProcessor::ensureUniqueInnerNodeNames()
{
    std::vector<NodeProcessor*> processors;
    for (const auto& [id, node] : inner.nodes)
        if (auto* processor = dynamic_cast<NodeProcessor*> (node.get()))
            processors.push_back (processor);

    std::sort (processors.begin(), processors.end(), [] (const auto* a, const auto* b)
    {
        return a->name != b->name ? a->name < b->name : a->id < b->id;
    });

    bool changed = false;
    for (auto* processor : processors)
    {
        auto base = processor->name.empty() ? processor->displayName() : processor->name;
        const auto wanted = Loomwork::makeUniqueNodeName (*processor, base, processor);

        if (wanted != processor->name)
        {
            processor->name = wanted;
            if (processor->appearanceChangedCallback)
                processor->appearanceChangedCallback();
            changed = true;
        }
    }

    return changed;
}

std::vector<SubmodulePort> SubmoduleProcessor::collectSubmodulePorts() const
{
    std::vector<SubmodulePort> ports;

    for (const auto& [id, node] : inner.nodes)
        if (auto port = std::dynamic_pointer_cast<SubmodulePortProcessor> (node); port != nullptr && ! portPinOf (*port).is_nil())
            ports.push_back ({ id, std::move (port) });

    std::sort (ports.begin(), ports.end(), [] (const SubmodulePort& a, const SubmodulePort& b)
    {
        const auto kindA = a.processor->portKind();
        const auto kindB = b.processor->portKind();
        if (kindA != kindB)
            return kindA < kindB;
        if (a.processor->name != b.processor->name)
            return a.processor->name < b.processor->name;
        return a.nodeId < b.nodeId;
    });

    return ports;
}

bool SubmoduleProcessor::removeStaleBoundaryPorts (const std::vector<SubmodulePort>& ports)
{
    bool changed = false;

    for (auto it = boundary.begin(); it != boundary.end();)
    {
        const bool stillThere = std::any_of (ports.begin(), ports.end(), [&] (const SubmodulePort& port)
        {
            return port.nodeId == it->portNodeId && port.processor->portKind() == it->portKind;
        });

        if (stillThere)
        {
            ++it;
            continue;
        }

        removePin (externalSideOf (it->portKind), it->externalPinId);
        it = boundary.erase (it);
        changed = true;
    }

    return changed;
}

bool SubmoduleProcessor::createOrUpdateExternalPin (const SubmodulePort& port)
{
    const auto kind = port.processor->portKind();
    const auto label = Loomwork::sanitizeNodeName (port.processor->name);
    const auto pinName = pinNamePrefix (kind) + ":" + label;
    const auto portPin = portPinOf (*port.processor);

    auto record = std::find_if (boundary.begin(), boundary.end(), [&] (const auto& existing)
    {
        return existing.portNodeId == port.nodeId && existing.portKind == kind;
    });

    if (record == boundary.end())
    {
        boundary.push_back ({ addExternalPin (kind, pinName, label), port.nodeId, portPin, kind });
        return true;
    }

    record->portPinId = portPin;

    auto& sidePins = isInputPort (kind) ? inputs : outputs;
    const auto external = sidePins.find (record->externalPinId);

    if (external == sidePins.end() || external->second.kind != pinKindOf (kind))
    {
        if (external != sidePins.end())
            removePin (externalSideOf (kind), record->externalPinId);

        record->externalPinId = addExternalPin (kind, pinName, label);
        return true;
    }

    if (external->second.name == pinName && external->second.displayName == label)
        return false;

    external->second.name = pinName;
    external->second.displayName = label;
    if (ownerGraph != nullptr && attached)
        ownerGraph->setPin (external->second);

    return true;
}

Uuid SubmoduleProcessor::addExternalPin (SubmodulePortKind kind, const std::string& pinName, const std::string& label)
{
    const auto pinKind = pinKindOf (kind);

    if (isInputPort (kind))
        return addPin (PinDirection::input, builtinInputPinGroup (pinKind), pinKind, pinName, label);

    return addPin (PinDirection::output, builtinOutputPinGroup (pinKind), pinKind, pinName, label);
}

void SubmoduleProcessor::mirrorPinsIntoOwnerGraph()
{
    for (auto* pins : { &inputs, &outputs })
        for (auto& [pinId, pin] : *pins)
            pin.node = id;

    if (ownerGraph == nullptr || ! attached)
        return;

    for (const auto* pins : { &inputs, &outputs })
        for (const auto& [pinId, pin] : *pins)
            ownerGraph->setPin (pin);
}

// The compiler copies the boundary under the mutex of the graph it flattens, so the new one goes
// in under that same mutex, taken alone: no other lock is held here, and the compiler holds no
// other graph's mutex while it copies, so no lock order arises. A submodule in no graph is
// compiled by nobody and needs no lock.
void SubmoduleProcessor::publishBoundary()
{
    std::shared_ptr<const SubmoduleBoundary> replaced = std::make_shared<const SubmoduleBoundary> (bindingsInPortOrder (portList));
    publishedPortCount.store (boundary.size(), std::memory_order_relaxed);

    if (ownerGraph == nullptr || ! attached)
    {
        published.swap (replaced);
        return;
    }

    const std::scoped_lock lock (ownerGraph->mutex);
    published.swap (replaced);
}

} // namespace Quorvane::Nimbrel::Processors
