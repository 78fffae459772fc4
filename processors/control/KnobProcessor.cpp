/*
 * Provides a knob node that owns no value and stands for one parameter of another module. Cable
 * events and refreshDerivedValues find that parameter through the peer's pin table and publish it
 * as a table holding none or one link; the reading methods open that table on each call and treat
 * an empty one as unlinked. Edits run the other way: setBoundValue snaps a value to the step grid,
 * writes it into the linked parameter and has that parameter's own module dispatch the change.
 * Changes of link or step end in the status callback, so a view can redraw.
 */
#include "processors/control/KnobProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // The parameter that `pinId` of `module` stands for, or null.
    Loomwork::Parameter* parameterOfPin (Loomwork::NodeProcessor& module, const Uuid& pinId, std::string& key)
    {
        // The key is written only when the pin is known, and a known pin may still yield null, so
        // callers must test the returned pointer and not the key.
        const auto found = module.pinParameterKeys.find (pinId);

        if (found == module.pinParameterKeys.end())
            return nullptr;

        key = found->second;
        return module.findParameter (key);
    }
} // namespace

KnobProcessor::KnobProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void KnobProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool KnobProcessor::allowsMultipleConnections() const { return true; }
std::string KnobProcessor::displayName() const { return "Knob"; }
std::string KnobProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* KnobProcessor::createEditor (const GraphViewTheme&) { return nullptr; }
void KnobProcessor::onLinkedParameterChanged (Uuid, float) {}

std::optional<std::pair<std::int32_t, std::int32_t>> KnobProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 150, 150 };
}

std::shared_ptr<Loomwork::NodeProcessor> KnobProcessor::clone() const
{
    auto copy = std::make_shared<KnobProcessor> (ownerGraph);
    // This comes before initialiseNewNode because createParameters takes declaredStep as the
    // default of "step". A source whose parameters are not yet created has a null step and hands
    // on its own declared default. The link is not copied here.
    copy->declaredStep = step != nullptr ? step->value.load() : declaredStep;
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void KnobProcessor::createPins() { output.declare (*this); }

void KnobProcessor::createParameters()
{
    step = addFloatParameter ("step", "Step", "", false, 0.0f, stepLimit, declaredStep);
}

void KnobProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The null test matters before createParameters has run: step is still null then, and a null
    // parameter would otherwise match it.
    if (parameter != nullptr && parameter == step)
        notifyAppearance();
}

const Loomwork::Parameter* KnobProcessor::stepParameter() const { return step; }
Loomwork::Parameter* KnobProcessor::stepParameter() { return step; }

//==============================================================================
void KnobProcessor::notifyAppearance()
{
    if (statusChangedCallback)
        statusChangedCallback();
}

void KnobProcessor::publishLink (std::unique_ptr<std::vector<Link>> newLink)
{
    link.publish (std::move (newLink));
}

// A peer that is no module, or a pin that stands for no parameter, returns early and leaves the
// present link as it was. Success replaces the whole record, so of several cables made in turn the
// last usable one is the link.
void KnobProcessor::linkTo (const std::shared_ptr<Node>& peer, const Uuid& peerPin)
{
    auto module = std::dynamic_pointer_cast<Loomwork::NodeProcessor> (peer);

    if (module == nullptr)
        return;

    std::string key;
    auto* parameter = parameterOfPin (*module, peerPin, key);

    if (parameter == nullptr)
        return;

    auto record = std::make_unique<std::vector<Link>>();
    record->push_back ({ std::move (module), parameter, peerPin, std::move (key) });
    publishLink (std::move (record));
    notifyAppearance();
}

void KnobProcessor::unlink()
{
    // An empty table is published, not a null one, so readers can call records().empty() without a
    // further check. Callers signal the appearance change themselves.
    publishLink (std::make_unique<std::vector<Link>>());
}

void KnobProcessor::onConnected (std::shared_ptr<Node> peer, Uuid peerPin) { linkTo (peer, peerPin); }

void KnobProcessor::onDisconnected (std::shared_ptr<Node>, Uuid peerPin)
{
    // Only the cable to the linked parameter ends the link; another cable of the knob going
    // leaves it standing.
    bool linkedCable = false;

    {
        const auto reader = link.read();
        linkedCable = ! reader.records().empty() && reader.records().front().pin == peerPin;
    }

    if (! linkedCable)
        return;

    unlink();
    notifyAppearance();
}

void KnobProcessor::refreshDerivedValues()
{
    // Dropping the old link first means that a cable which has since gone cannot leave its
    // parameter linked when the walk finds nothing.
    unlink();
    std::shared_ptr<Node> peer;
    Uuid peerPin;

    if (ownerGraph != nullptr)
    {
        // The lock covers only the walk. The shared pointer in peer keeps the chosen node alive
        // afterwards, so linkTo and its callback run without the graph's mutex held.
        const std::lock_guard lock (ownerGraph->mutex);

        for (const auto& [edgeId, edge] : ownerGraph->edges)
        {
            if (! output.isPin (edge.fromPin))
                continue;

            const auto node = ownerGraph->nodes.find (edge.toNode);
            auto* module = node != ownerGraph->nodes.end() ? dynamic_cast<Loomwork::NodeProcessor*> (node->second.get()) : nullptr;
            std::string key;

            // The walk stops at the first cable, in the order of the edge map, that ends at a real
            // parameter. The key found here is discarded, as linkTo looks it up again.
            if (module != nullptr && parameterOfPin (*module, edge.toPin, key) != nullptr)
            {
                peer = node->second;
                peerPin = edge.toPin;
                break;
            }
        }
    }

    if (peer != nullptr)
        linkTo (peer, peerPin);
    else
        notifyAppearance();
}

//==============================================================================

std::optional<float> KnobProcessor::readControlOutput (Uuid pinId) const
{
    // No value means the pin is not this knob's output, which differs from the 0 given for an
    // unlinked knob.
    if (! output.isPin (pinId))
        return std::nullopt;

    const auto reader = link.read();

    if (reader.records().empty())
        return 0.0f;

    const auto value = reader.records().front().parameter->value.load();
    return std::isfinite (value) ? value : 0.0f;
}

//==============================================================================
bool KnobProcessor::isLinked() const { return ! link.read().records().empty(); }

std::string KnobProcessor::linkedKey() const
{
    const auto reader = link.read();
    return reader.records().empty() ? std::string() : reader.records().front().key;
}

std::optional<Uuid> KnobProcessor::linkedModuleId() const
{
    const auto reader = link.read();
    if (reader.records().empty() || reader.records().front().module == nullptr)
        return std::nullopt;
    return reader.records().front().module->id;
}

std::optional<float> KnobProcessor::boundValue() const
{
    const auto reader = link.read();

    if (reader.records().empty())
        return std::nullopt;

    return reader.records().front().parameter->value.load();
}

std::optional<KnobProcessor::LinkedParameterView> KnobProcessor::linkedParameterView() const
{
    const auto reader = link.read();

    if (reader.records().empty())
        return std::nullopt;

    const auto& linked = reader.records().front();
    const auto& parameter = *linked.parameter;
    // Name and unit are copied into the view, so it stays usable after the reader is gone and the
    // link has been replaced.
    return LinkedParameterView { parameter.minimum.load(), parameter.maximum.load(), parameter.value.load(),
                                 parameter.displayName.empty() ? linked.key : parameter.displayName, parameter.unit };
}

std::optional<KnobProcessor::LinkedTarget> KnobProcessor::linkedTarget() const
{
    const auto reader = link.read();

    if (reader.records().empty() || reader.records().front().module == nullptr)
        return std::nullopt;

    return LinkedTarget { reader.records().front().module, reader.records().front().key };
}

std::string KnobProcessor::shortName() const
{
    const auto reader = link.read();

    if (reader.records().empty())
        return displayName();

    const auto& linked = reader.records().front();
    return linked.parameter->displayName.empty() ? linked.key : linked.parameter->displayName;
}

float KnobProcessor::quantise (float value, float stepSize, float minimum, float maximum) noexcept
{
    // Example with minimum 0, maximum 2 and step 0.75: 1 gives 1.33, rounds to 1 and becomes 0.75;
    // 2 gives 2.67, rounds to 3, becomes 2.25 and is clamped to 2. The maximum can thus be reached
    // even when it is off the grid.
    if (std::isfinite (stepSize) && stepSize > 0.0f)
        value = minimum + stepSize * std::round ((value - minimum) / stepSize);

    // The finite test comes after the rounding, so it catches a bad input as well as an overflow
    // in the arithmetic. The clamp needs minimum to be no greater than maximum.
    return std::isfinite (value) ? std::clamp (value, minimum, maximum) : minimum;
}

bool KnobProcessor::setBoundValue (float value)
{
    // The copied shared pointer keeps the module, and so the raw parameter pointer, valid after
    // the reader closes, even if the link is replaced during the dispatch below.
    std::shared_ptr<Loomwork::NodeProcessor> module;
    Loomwork::Parameter* parameter = nullptr;

    {
        const auto reader = link.read();

        if (reader.records().empty())
            return false;

        module = reader.records().front().module;
        parameter = reader.records().front().parameter;
    }

    const auto quantised = quantise (value, stepValue().value_or (0.0f), parameter->lowerBound(), parameter->upperBound());

    if (! parameter->setFloatValue (quantised))
        return false;

    // The dispatch goes through the linked module, since the parameter belongs to it and not to
    // the knob. It is reached only when setFloatValue reports true.
    module->dispatchParameterChange (parameter, Loomwork::ChangeOrigin::userEdit);
    return true;
}

} // namespace Quorvane::Nimbrel::Processors
