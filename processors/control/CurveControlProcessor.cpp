#include "processors/control/CurveControlProcessor.h"

#include "engine/NodeNames.h"
#include "engine/ParameterVars.h"
#include "engine/RealtimeThread.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    const juce::Identifier curveType ("curve"), pointType ("point"), versionProperty ("version");
    const juce::Identifier xProperty ("x"), yProperty ("y"), segmentProperty ("segment");
    const juce::Identifier h1xProperty ("h1x"), h1yProperty ("h1y"), h2xProperty ("h2x"), h2yProperty ("h2y");
    constexpr int curveStateVersion = 1;

    float floatProperty (const juce::ValueTree& tree, const juce::Identifier& name, float fallback)
    {
        const auto& value = tree.getProperty (name);
        return value.isVoid() ? fallback : Loomwork::saturateToFloat (static_cast<double> (value));
    }

    CurvePoint readCurvePoint (const juce::ValueTree& point, bool isFirst)
    {
        CurvePoint p;
        const float end = isFirst ? 0.0f : 1.0f;
        p.x = floatProperty (point, xProperty, end);
        p.y = floatProperty (point, yProperty, end);
        // A stored number of any size saturates first; its low 8 bits then name the kind.
        const auto segment = static_cast<std::uint8_t> (Loomwork::varToInt32 (point.getProperty (segmentProperty, 0)) & 0xff);
        p.segment = segment < curveSegmentKindCount ? segment : static_cast<std::uint8_t> (CurveSegmentKind::linear);
        p.h1x = floatProperty (point, h1xProperty, 1.0f / 3.0f);
        p.h1y = floatProperty (point, h1yProperty, p.y);
        p.h2x = floatProperty (point, h2xProperty, 2.0f / 3.0f);
        p.h2y = floatProperty (point, h2yProperty, p.y);
        return p;
    }
} // namespace

CurveControlProcessor::CurveControlProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void CurveControlProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool CurveControlProcessor::allowsMultipleConnections() const { return true; }
std::string CurveControlProcessor::displayName() const { return "CurveControl"; }
std::string CurveControlProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t CurveControlProcessor::nodeFlags() const { return Loomwork::NodeFlags::advancesControlOutputs; }
juce::Component* CurveControlProcessor::createEditor (const GraphViewTheme&) { return nullptr; }
bool CurveControlProcessor::advancesOnRequest() const { return true; }

std::optional<std::pair<std::int32_t, std::int32_t>> CurveControlProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 460, 300 };
}

void CurveControlProcessor::createPins()
{
    inParameter = addFloatParameter ("in", "In", "", -controlValueLimit, controlValueLimit, in.get());
    output.declareNamed (*this, "out", "Out");
    inputMinimumParameter = addFloatParameter ("inputmin", "Input Min", "", -controlValueLimit, controlValueLimit, inputMinimum.get());
    inputMaximumParameter = addFloatParameter ("inputmax", "Input Max", "", -controlValueLimit, controlValueLimit, inputMaximum.get());
    outputMinimumParameter = addFloatParameter ("outputmin", "Output Min", "", -controlValueLimit, controlValueLimit, outputMinimum.get());
    outputMaximumParameter = addFloatParameter ("outputmax", "Output Max", "", -controlValueLimit, controlValueLimit, outputMaximum.get());
}

CurveInputs CurveControlProcessor::currentInputs() const noexcept
{
    return { in.get(), inputMinimum.get(), inputMaximum.get(), outputMinimum.get(), outputMaximum.get() };
}

RelaxedAtomic<float>* CurveControlProcessor::cacheFor (const Loomwork::Parameter* parameter) noexcept
{
    if (parameter == nullptr)
        return nullptr;
    if (parameter == inParameter)
        return &in;
    if (parameter == inputMinimumParameter)
        return &inputMinimum;
    if (parameter == inputMaximumParameter)
        return &inputMaximum;
    if (parameter == outputMinimumParameter)
        return &outputMinimum;
    if (parameter == outputMaximumParameter)
        return &outputMaximum;
    return nullptr;
}

// On the thread of the runtime the output is bound to (the audio thread inside its block) the
// active curve is evaluated at once; anywhere else the change waits for the next tick.
void CurveControlProcessor::afterInputChange (std::int32_t origin, bool publishNow) noexcept
{
    const auto binding = output.binding();

    if (binding.context != nullptr && binding.isCurrentRuntime != nullptr && binding.isCurrentRuntime (binding.context))
    {
        const auto value = evaluateCurve (active, currentInputs());
        outputValue.set (value);
        inputDirty.store (false);

        if (publishNow)
            binding.publish (origin, value);
        return;
    }

    // Off the audio thread the output answers the new input at once (from the model, the newest
    // curve); the audio thread still publishes it at the next tick.
    if (! Loomwork::isRealtimeThread())
        outputValue.set (evaluateCurve (modelCurve(), currentInputs()));

    inputDirty.store (true);
    activation.read().requestAdvance();
}

void CurveControlProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    auto* cache = cacheFor (parameter);

    if (cache == nullptr)
        return;

    cache->set (sanitiseControlValue (parameter->value));
    afterInputChange (origin, true);
}

void CurveControlProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    bool matched = false;

    for (std::size_t i = 0; i < count; ++i)
        if (auto* cache = cacheFor (changes[i].parameter))
        {
            cache->set (sanitiseControlValue (changes[i].parameter->value));
            matched = true;
        }

    // The runtime reads the output back after the delivery that made this batch.
    if (matched)
        afterInputChange (Loomwork::ChangeOrigin::controlSource, false);
}

//==============================================================================
bool CurveControlProcessor::advance (std::uint32_t, float) noexcept
{
    bool adopted = false;

    if (pendingCurve.load (std::memory_order_acquire))
    {
        // The editor holds the handoff only for one copy; rather than wait, try again next tick.
        if (handoff.exchange (true, std::memory_order_acquire))
            return true;

        if (pendingCurve.load (std::memory_order_relaxed))
        {
            active = pending;
            pendingCurve.store (false, std::memory_order_relaxed);
            adopted = true;
        }

        handoff.store (false, std::memory_order_release);
    }

    if (inputDirty.exchange (false) || adopted)
    {
        const auto value = evaluateCurve (active, currentInputs());
        outputValue.set (value);
        output.publish (Loomwork::ChangeOrigin::controlSource, value);
    }

    return pendingCurve.load (std::memory_order_relaxed) || inputDirty.load();
}

void CurveControlProcessor::bindActivation (ControlActivationBinding binding)
{
    activation.write (binding);

    if (pendingCurve.load() || inputDirty.load())
        binding.requestAdvance();
}

void CurveControlProcessor::clearActivation() { activation.write ({}); }

void CurveControlProcessor::bindControlOutput (Uuid pinId, ControlOutputBinding binding)
{
    if (! output.isPin (pinId))
        return;

    output.bind (pinId, binding);
    // The compiler thread may bind while the audio thread still advances the module through the
    // previous runtime, so the value is taken from the model (the newest curve), not the active one.
    outputValue.set (evaluateCurve (modelCurve(), currentInputs()));
}

void CurveControlProcessor::unbindRuntime (const void* runtime)
{
    output.unbind (runtime);
    activation.replaceIfBoundTo (runtime, {});
}

std::optional<float> CurveControlProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    return outputValue.get();
}

//==============================================================================
CurveState CurveControlProcessor::modelCurve() const
{
    const std::scoped_lock lock (curveMutex);
    return model;
}

void CurveControlProcessor::handOver (const CurveState& curve) noexcept
{
    while (handoff.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    pending = curve;
    pendingCurve.store (true, std::memory_order_relaxed);
    handoff.store (false, std::memory_order_release);
}

void CurveControlProcessor::setCurve (CurveState curve)
{
    normaliseCurvePoints (curve);

    {
        const std::scoped_lock lock (curveMutex);

        if (model == curve)
            return;

        model = curve;
    }

    handOver (curve);
    activation.read().requestAdvance();
    version.fetch_add (1);
    announceCurveChange();
}

// The curve editor's inline face edits from the canvas's render thread, while the node component
// may replace or clear the callback on the message thread: the callback is only ever read there.
// A posted call finds the module through a weak reference and does nothing once it is gone.
// Without any message loop (a headless engine) there is no other thread to defer to.
void CurveControlProcessor::announceCurveChange()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
    {
        if (appearanceChangedCallback)
            appearanceChangedCallback();
        return;
    }

    juce::MessageManager::callAsync ([weakSelf = weak_from_this()]
    {
        if (const auto self = weakSelf.lock(); self != nullptr && self->appearanceChangedCallback)
            self->appearanceChangedCallback();
    });
}

// The active curve stays the audio thread's own even here: the new one goes through the handoff
// like an edit, while the output is computed from it at once.
void CurveControlProcessor::installCurve (const CurveState& curve)
{
    {
        const std::scoped_lock lock (curveMutex);
        model = curve;
    }

    handOver (curve);
    outputValue.set (evaluateCurve (curve, currentInputs()));
    version.fetch_add (1);
}

void CurveControlProcessor::saveCustomState (juce::ValueTree& state) const
{
    const auto curve = modelCurve();
    juce::ValueTree saved (curveType);
    saved.setProperty (versionProperty, curveStateVersion, nullptr);

    for (std::uint32_t i = 0; i < std::min (curve.count, CurveState::maximumPoints); ++i)
    {
        const auto& p = curve.points[i];
        juce::ValueTree point (pointType);
        point.setProperty (xProperty, p.x, nullptr);
        point.setProperty (yProperty, p.y, nullptr);
        point.setProperty (segmentProperty, static_cast<int> (p.segment), nullptr);
        point.setProperty (h1xProperty, p.h1x, nullptr);
        point.setProperty (h1yProperty, p.h1y, nullptr);
        point.setProperty (h2xProperty, p.h2x, nullptr);
        point.setProperty (h2yProperty, p.h2y, nullptr);
        saved.appendChild (point, nullptr);
    }

    state.appendChild (saved, nullptr);
}

void CurveControlProcessor::loadCustomState (const juce::ValueTree& state)
{
    auto curve = CurveState::defaultCurve();

    if (const auto saved = state.getChildWithName (curveType); saved.isValid())
    {
        curve.count = static_cast<std::uint32_t> (std::clamp (saved.getNumChildren(), 2, static_cast<int> (CurveState::maximumPoints)));

        for (std::uint32_t i = 0; i < curve.count; ++i)
            curve.points[i] = readCurvePoint (saved.getChild (static_cast<int> (i)), i == 0);
    }

    normaliseCurvePoints (curve);
    installCurve (curve);
}

std::shared_ptr<Loomwork::NodeProcessor> CurveControlProcessor::clone() const
{
    auto copy = std::make_shared<CurveControlProcessor> (ownerGraph);

    // The declaration takes these as its defaults.
    copy->in.set (sanitiseControlValue (in.get()));
    copy->inputMinimum.set (sanitiseControlValue (inputMinimum.get()));
    copy->inputMaximum.set (sanitiseControlValue (inputMaximum.get()));
    copy->outputMinimum.set (sanitiseControlValue (outputMinimum.get()));
    copy->outputMaximum.set (sanitiseControlValue (outputMaximum.get()));
    Loomwork::initialiseNewNode (*copy);
    copy->installCurve (modelCurve());
    finishClone (*this, *copy);
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
