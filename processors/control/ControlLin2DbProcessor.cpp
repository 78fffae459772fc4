/*
 * Holds the last delivered linear amplitude in one atomic word and turns it into decibels only
 * when the output is read. A delivered change ends in onParameterChanged, which stores the raw
 * value; readControlOutput later passes that value through linearToDecibels, which copes with bad
 * input.
 */
#include "processors/control/ControlLin2DbProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float silenceThreshold = 1.0e-7f;
    constexpr float decibelsPerDoubling = 6.0206f;   // the float nearest to 20 log10 2
    constexpr float smallestLinearValue = 0.0001f;
}

ControlLin2DbProcessor::ControlLin2DbProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void ControlLin2DbProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool ControlLin2DbProcessor::allowsMultipleConnections() const { return true; }
std::string ControlLin2DbProcessor::displayName() const { return "ControlLin2Db"; }
std::string ControlLin2DbProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* ControlLin2DbProcessor::createEditor (const GraphViewTheme&) { return nullptr; }

std::shared_ptr<Loomwork::NodeProcessor> ControlLin2DbProcessor::clone() const
{
    auto copy = std::make_shared<ControlLin2DbProcessor> (ownerGraph);
    // Set before initialisation, because createParameters hands the value of linear to the
    // parameter it declares.
    copy->linear.set (linear.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ControlLin2DbProcessor::createPins() { output.declare (*this); }

void ControlLin2DbProcessor::createParameters()
{
    linearParameter = addFloatParameter ("linvalue", "Linear Value", "", true, smallestLinearValue, controlValueLimit, linear.get());
}

void ControlLin2DbProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // linearParameter is null until createParameters has run, so without the null test a null
    // argument would match it and be dereferenced.
    if (parameter != nullptr && parameter == linearParameter)
        linear.set (parameter->value);
}

void ControlLin2DbProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    applyEachChange (*this, changes, count);
}

float ControlLin2DbProcessor::linearToDecibels (float x) noexcept
{
    // The negated comparison also catches NaN, for which every ordered comparison is false; zero
    // and negatives end here too, so log2 never sees them.
    if (! (x >= silenceThreshold))
        return floorDecibels;

    // For example, 0.5 gives log2 = -1 and so -6.0206 dB, while 0.00001 gives about -100 dB and is
    // held at -90.
    return std::clamp (decibelsPerDoubling * std::log2 (x), floorDecibels, ceilingDecibels);
}


std::optional<float> ControlLin2DbProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    return linearToDecibels (linear.get());
}

} // namespace Quorvane::Nimbrel::Processors
