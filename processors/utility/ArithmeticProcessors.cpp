/*
 * Implements one-sample-at-a-time maths modules: two-input arithmetic, level to decibels, weighted
 * mix, limiting, scaling, inversion and a constant. A module with settings seeds its parameters
 * from cached atomics in createPins, and onParameterChanged writes later values back into those
 * atomics. The sample step reads only the atomics, never the parameter objects, which is how a
 * change reaches the audio. The four arithmetic modules and Mix also have a block-wise step that
 * must give the same result as their per-sample step. No module here keeps signal history from one
 * sample to the next.
 */
#include "processors/utility/ArithmeticProcessors.h"

#include "engine/NodeNames.h"
#include "processors/utility/Decibels.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::NodeFlags::rateAdaptive;
using Loomwork::NodeFlags::signalSource;
using Loomwork::PinKind;

namespace
{
    // +-2^24: every integer in it is exact in a 32-bit float.
    constexpr float clampLimit = 16777216.0f;

    // Keeps the cached amps and the constant inside -1..1 whatever the parameter delivers: 1.5 is
    // stored as 1, and an infinity lands on the bound of its sign.
    [[nodiscard]] float unitRange (float value) noexcept { return std::clamp (value, -1.0f, 1.0f); }

    // A new module of the same class for modules without settings of their own.
    template <typename Module>
    std::shared_ptr<Loomwork::NodeProcessor> cloneWithoutSettings (const Module& source)
    {
        // Module is the concrete class, so make_shared builds the same type as the source, in the
        // same graph. A module that gains a setting can no longer use this helper, because nothing
        // here copies fields; it needs its own clone, as Mix has.
        auto copy = std::make_shared<Module> (source.ownerGraph);
        Loomwork::initialiseNewNode (*copy);
        finishClone (source, *copy);
        return copy;
    }
} // namespace

//==============================================================================
std::uint32_t TwoInputArithmeticProcessor::nodeFlags() const { return rateAdaptive; }

// combineSample and combineSpan read inputs 0 and 1 and write output 0, so subclasses depend on
// exactly this layout.
void TwoInputArithmeticProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

//==============================================================================
AddProcessor::AddProcessor (Loomwork::Graph* owner) : TwoInputArithmeticProcessor (owner) {}
std::string AddProcessor::displayName() const { return "Add"; }
std::string AddProcessor::typeName() const { return std::string (registeredTypeName); }
std::shared_ptr<Loomwork::NodeProcessor> AddProcessor::clone() const { return cloneWithoutSettings (*this); }

namespace
{
    // One function serves both the per-sample and the span step, so the two cannot drift apart
    // when the maths changes. The same pattern is used for the other three operations below.
    [[nodiscard]] inline float arithmeticAdd (float a, float b) noexcept { return a + b; }
} // namespace

void AddProcessor::processSample() noexcept { combineSample (arithmeticAdd); }
void AddProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept { combineSpan (span, arithmeticAdd); }

//==============================================================================
MultiplyProcessor::MultiplyProcessor (Loomwork::Graph* owner) : TwoInputArithmeticProcessor (owner) {}
std::string MultiplyProcessor::displayName() const { return "Multiply"; }
std::string MultiplyProcessor::typeName() const { return std::string (registeredTypeName); }
std::shared_ptr<Loomwork::NodeProcessor> MultiplyProcessor::clone() const { return cloneWithoutSettings (*this); }

namespace
{
    [[nodiscard]] inline float arithmeticMultiply (float a, float b) noexcept { return a * b; }
} // namespace

void MultiplyProcessor::processSample() noexcept { combineSample (arithmeticMultiply); }
void MultiplyProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept { combineSpan (span, arithmeticMultiply); }

//==============================================================================
SubtractProcessor::SubtractProcessor (Loomwork::Graph* owner) : TwoInputArithmeticProcessor (owner) {}
std::string SubtractProcessor::displayName() const { return "Subtract"; }
std::string SubtractProcessor::typeName() const { return std::string (registeredTypeName); }
std::shared_ptr<Loomwork::NodeProcessor> SubtractProcessor::clone() const { return cloneWithoutSettings (*this); }

namespace
{
    [[nodiscard]] inline float arithmeticSubtract (float a, float b) noexcept { return a - b; }
} // namespace

void SubtractProcessor::processSample() noexcept { combineSample (arithmeticSubtract); }
void SubtractProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept { combineSpan (span, arithmeticSubtract); }

//==============================================================================
DivideProcessor::DivideProcessor (Loomwork::Graph* owner) : TwoInputArithmeticProcessor (owner) {}
std::string DivideProcessor::displayName() const { return "Divide"; }
std::string DivideProcessor::typeName() const { return std::string (registeredTypeName); }
std::shared_ptr<Loomwork::NodeProcessor> DivideProcessor::clone() const { return cloneWithoutSettings (*this); }

namespace
{
    // The exact comparison also catches -0, since -0 == 0 in floating point. So 1 / 0 gives 0
    // instead of infinity, and 0 / 0 gives 0 instead of NaN. Only an exact zero is special: a tiny
    // divisor still divides and can overflow, as 1e10 / 1e-30 does to infinity.
    [[nodiscard]] inline float arithmeticDivide (float dividend, float divisor) noexcept
    {
        return divisor == 0.0f ? 0.0f : dividend / divisor;
    }
} // namespace

void DivideProcessor::processSample() noexcept { combineSample (arithmeticDivide); }
void DivideProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept { combineSpan (span, arithmeticDivide); }

//==============================================================================
Lin2DbProcessor::Lin2DbProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string Lin2DbProcessor::displayName() const { return "Lin2Db"; }
std::string Lin2DbProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t Lin2DbProcessor::nodeFlags() const { return rateAdaptive; }
std::shared_ptr<Loomwork::NodeProcessor> Lin2DbProcessor::clone() const { return cloneWithoutSettings (*this); }

void Lin2DbProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

// Full scale, 1.0, gives 0 dB and 0.1 gives -20 dB. There is no span version, so this module is
// stepped one sample at a time.
void Lin2DbProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, levelToDecibels (readInputSlot (audio, 0)));
}

//==============================================================================
MixProcessor::MixProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string MixProcessor::displayName() const { return "Mix"; }
std::string MixProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> MixProcessor::clone() const
{
    auto copy = std::make_shared<MixProcessor> (ownerGraph);
    copy->amp1.set (amp1.get());
    copy->amp2.set (amp2.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void MixProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    // The returned pointers are kept because onParameterChanged recognises a parameter by its
    // address, not by its name.
    amp1Parameter = addFloatParameter ("amp1", "Amp 1", "amp", -1.0f, 1.0f, amp1.get());
    amp2Parameter = addFloatParameter ("amp2", "Amp 2", "amp", -1.0f, 1.0f, amp2.get());
}

// The origin is ignored: every change takes effect at once, with no ramp like the one
// ClipProcessor applies to edits.
void MixProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Both stored pointers are null until createPins has run, so without this check a null
    // argument would match amp1Parameter and be dereferenced.
    if (parameter == nullptr)
        return;

    if (parameter == amp1Parameter)
        amp1.set (unitRange (parameter->value));
    else if (parameter == amp2Parameter)
        amp2.set (unitRange (parameter->value));
}

// With the default amps of 0.5 this is the average: 0.8 and 0.4 give 0.6. The sum is not limited,
// so amps of 1 can take two inputs of 0.8 to 1.6.
void MixProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, amp1.get() * readInputSlot (audio, 0) + amp2.get() * readInputSlot (audio, 1));
}

// Variant of processSample where the caller hands over input 0 directly and gets the result back
// as well as in the output slot. The formula must stay the same as in the other two steps.
float MixProcessor::processCarriedSample (float input) noexcept
{
    // The slot is written too, so it holds the value this sample was computed from. The access is
    // unchecked, so at least one input slot must exist before this is called.
    audio.inputs[0] = input;
    const auto output = amp1.get() * input + amp2.get() * readInputSlot (audio, 1);
    writeOutputSlot (audio, 0, output);
    return audio.outputs.empty() ? 0.0f : output;
}

// With too few slots it returns without writing to the output.
void MixProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount < 2 || span.outputCount < 1)
        return;

    // Each amp is loaded once for the whole span, so a change arriving midway is heard from the
    // next span on.
    const auto first = amp1.get(), second = amp2.get();
    combineSpans (span.inputs[0], span.inputs[1], span.outputs[0], span.samples,
                  [first, second] (float a, float b) { return first * a + second * b; });
}

//==============================================================================
ClampProcessor::ClampProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string ClampProcessor::displayName() const { return "Clamp"; }
std::string ClampProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> ClampProcessor::clone() const
{
    auto copy = std::make_shared<ClampProcessor> (ownerGraph);
    copy->minimum.set (minimum.get());
    copy->maximum.set (maximum.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ClampProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    minimumParameter = addFloatParameter ("minimum", "Minimum", "", -clampLimit, clampLimit, minimum.get());
    maximumParameter = addFloatParameter ("maximum", "Maximum", "", -clampLimit, clampLimit, maximum.get());
}

// The bounds are stored independently and may cross, for instance while both are being moved;
// processSample settles that case.
void ClampProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == minimumParameter)
        minimum.set (finiteOrZero (parameter->value));
    else if (parameter == maximumParameter)
        maximum.set (finiteOrZero (parameter->value));
}

// The nesting decides what crossed bounds do: minimum 0.5, maximum -0.5 and input 0 give min =
// -0.5, then max = 0.5. std::clamp would be undefined for such bounds. A non-finite input becomes
// 0 before limiting, so with bounds 0.2..1 even +infinity comes out as 0.2, not 1.
void ClampProcessor::processSample() noexcept
{
    const auto lower = finiteOrZero (minimum.get());
    const auto upper = finiteOrZero (maximum.get());
    const auto input = finiteOrZero (readInputSlot (audio, 0));
    writeOutputSlot (audio, 0, std::max (lower, std::min (upper, input)));
}

//==============================================================================
ScaleProcessor::ScaleProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string ScaleProcessor::displayName() const { return "Scale"; }
std::string ScaleProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> ScaleProcessor::clone() const
{
    auto copy = std::make_shared<ScaleProcessor> (ownerGraph);
    copy->amp.set (amp.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ScaleProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    ampParameter = addFloatParameter ("amp", "Amp", "", -1.0f, 1.0f, amp.get());
}

void ScaleProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The null test matters before createPins, when ampParameter is null as well and would compare
    // equal.
    if (parameter != nullptr && parameter == ampParameter)
        amp.set (unitRange (parameter->value));
}

void ScaleProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, readInputSlot (audio, 0) * amp.get());
}

//==============================================================================
InvertProcessor::InvertProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string InvertProcessor::displayName() const { return "Invert"; }
std::string InvertProcessor::typeName() const { return std::string (registeredTypeName); }

// Only the mode is copied, not the offset that processSample uses. The clearBuffers call goes
// through setMode and derives the offset from the new parameter, so it has to follow
// initialiseNewNode.
std::shared_ptr<Loomwork::NodeProcessor> InvertProcessor::clone() const
{
    auto copy = std::make_shared<InvertProcessor> (ownerGraph);
    copy->mode.set (mode.get());
    Loomwork::initialiseNewNode (*copy);
    copy->clearBuffers();
    finishClone (*this, *copy);
    return copy;
}

void InvertProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    modeParameter = addChoiceParameterWithOptions ("mode", "Mode", { { negate, "Negate" }, { mirrorUnit, "Mirror 0-1" } },
                                                   mode.get(), "InvertProcessorMode");
}

void InvertProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter != nullptr && parameter == modeParameter)
        setMode (parameter->intValue);
}

// Falls back to the cached mode while no parameter exists yet.
void InvertProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    setMode (modeParameter != nullptr ? modeParameter->intValue.load() : mode.get());
}

// Mode and offset are two separate stores, but processSample reads only the offset, so it can
// never see a half-applied change. Any value other than mirrorUnit acts as negate.
void InvertProcessor::setMode (std::int32_t newMode) noexcept
{
    mode.set (newMode);
    offset.set (newMode == mirrorUnit ? 1.0f : 0.0f);
}

// An input of 0.25 gives -0.25 with offset 0 and 0.75 with offset 1.
void InvertProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, offset.get() - readInputSlot (audio, 0));
}

//==============================================================================
ConstantProcessor::ConstantProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}
std::string ConstantProcessor::displayName() const { return "Constant"; }
std::string ConstantProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t ConstantProcessor::nodeFlags() const { return signalSource; }

std::shared_ptr<Loomwork::NodeProcessor> ConstantProcessor::clone() const
{
    auto copy = std::make_shared<ConstantProcessor> (ownerGraph);
    copy->constantValue.set (constantValue.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ConstantProcessor::createPins()
{
    addBuiltinOutputPin (PinKind::audio);
    // The extra false, absent from the other float parameters here, goes with this value having no
    // pin.
    constantParameter = addFloatParameter ("value", "Value", "", false, -1.0f, 1.0f, constantValue.get());
}

void ConstantProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter != nullptr && parameter == constantParameter)
        constantValue.set (unitRange (parameter->value));
}

void ConstantProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, constantValue.get());
}

} // namespace Quorvane::Nimbrel::Processors
