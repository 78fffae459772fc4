#pragma once

#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Uuid;

// Where a parameter change came from; only user edits reach the graph's listeners.
enum class ParameterChangeOrigin : std::int32_t
{
    userEdit = 0,
    hostAutomation = 1,
    stateRestore = 2,
    controlPropagation = 3
};

//==============================================================================
// Where a control source sends the values of one of its parameter-kind outputs: a slot of the
// control runtime. Passed by value; the empty binding sends nothing.
struct ControlOutputBinding
{
    using PushFunction = void (*) (void* context, std::int32_t slot, std::int32_t origin, float value) noexcept;
    using IsCurrentFunction = bool (*) (const void* context) noexcept;

    void* context = nullptr;
    PushFunction push = nullptr;
    IsCurrentFunction isCurrentRuntime = nullptr;
    std::int32_t slotIndex = -1;
    std::uint32_t runtimeTag = 0;

    [[nodiscard]] bool isBound() const noexcept { return context != nullptr && push != nullptr && slotIndex >= 0; }

    // Sends a value when bound; any thread, no lock, no allocation.
    void publish (std::int32_t origin, float value) const noexcept
    {
        if (isBound())
            push (context, slotIndex, origin, value);
    }

    struct AtomicFields
    {
        std::atomic<void*> context { nullptr };
        std::atomic<PushFunction> push { nullptr };
        std::atomic<IsCurrentFunction> isCurrentRuntime { nullptr };
        std::atomic<std::int32_t> slotIndex { -1 };
        std::atomic<std::uint32_t> runtimeTag { 0 };
    };

    static ControlOutputBinding load (const AtomicFields& f) noexcept
    {
        return { f.context.load (std::memory_order_relaxed), f.push.load (std::memory_order_relaxed),
                 f.isCurrentRuntime.load (std::memory_order_relaxed), f.slotIndex.load (std::memory_order_relaxed),
                 f.runtimeTag.load (std::memory_order_relaxed) };
    }

    static void store (AtomicFields& f, const ControlOutputBinding& b) noexcept
    {
        f.context.store (b.context, std::memory_order_relaxed);
        f.push.store (b.push, std::memory_order_relaxed);
        f.isCurrentRuntime.store (b.isCurrentRuntime, std::memory_order_relaxed);
        f.slotIndex.store (b.slotIndex, std::memory_order_relaxed);
        f.runtimeTag.store (b.runtimeTag, std::memory_order_relaxed);
    }
};

// How a source that advances only on request asks the runtime to advance it.
struct ControlActivationBinding
{
    using RequestFunction = void (*) (void* context, std::int32_t sourceIndex) noexcept;

    void* context = nullptr;
    RequestFunction request = nullptr;
    std::int32_t sourceIndex = -1;
    std::uint32_t runtimeTag = 0;

    void requestAdvance() const noexcept
    {
        if (context != nullptr && request != nullptr && sourceIndex >= 0)
            request (context, sourceIndex);
    }

    struct AtomicFields
    {
        std::atomic<void*> context { nullptr };
        std::atomic<RequestFunction> request { nullptr };
        std::atomic<std::int32_t> sourceIndex { -1 };
        std::atomic<std::uint32_t> runtimeTag { 0 };
    };

    static ControlActivationBinding load (const AtomicFields& f) noexcept
    {
        return { f.context.load (std::memory_order_relaxed), f.request.load (std::memory_order_relaxed),
                 f.sourceIndex.load (std::memory_order_relaxed), f.runtimeTag.load (std::memory_order_relaxed) };
    }

    static void store (AtomicFields& f, const ControlActivationBinding& b) noexcept
    {
        f.context.store (b.context, std::memory_order_relaxed);
        f.request.store (b.request, std::memory_order_relaxed);
        f.sourceIndex.store (b.sourceIndex, std::memory_order_relaxed);
        f.runtimeTag.store (b.runtimeTag, std::memory_order_relaxed);
    }
};

//==============================================================================
// A module that publishes control values on parameter-kind outputs; the second base of such a
// module after NodeProcessor. Bind and clear run on the compiler thread; `advance`,
// `emitControlValue` and the read-back run on the audio thread; the seeding read on the
// compiler thread.
class ICompiledControlSource
{
public:
    virtual ~ICompiledControlSource() = default;

    // Moves self-changing state on by `elapsedSamples` and publishes new outputs. For sources
    // that advance on request, true keeps them active for the next tick.
    virtual bool advance (std::uint32_t elapsedSamples, float sampleRate) noexcept;
    virtual bool advancesOnRequest() const;
    virtual void bindActivation (ControlActivationBinding binding);
    virtual void clearActivation();
    virtual void bindControlOutput (Uuid pinId, ControlOutputBinding binding) = 0;
    virtual void clearControlOutputBindings() = 0;

    // Posts {target, parameter, value, origin} into the calling thread's parameter-change batch.
    virtual void emitControlValue (const Uuid& sourceNode, Loomwork::NodeProcessor* target,
                                   Loomwork::Parameter* parameter, std::int32_t origin, float value) noexcept;

    [[nodiscard]] virtual std::optional<float> readControlOutput (Uuid pinId) const = 0;

    // Drops every binding that still points at `runtime`, which is being destroyed. Bindings to
    // any other runtime stay. Any non-audio thread.
    virtual void unbindRuntime (const void* runtime) = 0;
};

//==============================================================================
// A module whose value moves in steps set by its "step" parameter.
class ISteppable
{
public:
    virtual ~ISteppable() = default;

    [[nodiscard]] virtual const Loomwork::Parameter* stepParameter() const { return nullptr; }
    [[nodiscard]] virtual Loomwork::Parameter* stepParameter() { return nullptr; }

    // The step when it is finite and above 0; none for a continuous value.
    [[nodiscard]] std::optional<float> stepValue() const;
};

//==============================================================================
// Something the host sees as an automatable parameter: a stand-in for the plug-in's host
// parameter object, touched only on the message thread.
class IHostParameter
{
public:
    virtual ~IHostParameter() = default;

    virtual void beginChangeGesture() = 0;
    virtual void setValueNotifyingHost (float normalisedValue) = 0;
    virtual void endChangeGesture() = 0;
};

// A module fed by one of the host's 64 automation slots and by a MIDI binding. The host value
// is the slot's normalised value, shared with the plug-in processor as an atomic.
class IHostAutomationSource
{
public:
    virtual ~IHostAutomationSource() = default;

    [[nodiscard]] virtual std::optional<std::int32_t> getAutomationSlot() const { return std::nullopt; }
    virtual void restoreAutomationSlot (std::optional<std::int32_t>) {}
    virtual void setAutomationSlot (std::optional<std::int32_t>) {}
    virtual void bindHostValue (std::atomic<float>*) {}
    virtual void bindHostParameter (IHostParameter*) {}
    virtual void clearCompiledHostAutomationValue() {}
    [[nodiscard]] virtual float getAutomationValue() const { return 0.0f; }
    [[nodiscard]] virtual float getMinimum() const { return 0.0f; }
    [[nodiscard]] virtual float getFallbackValue() const { return 0.0f; }
    [[nodiscard]] virtual float getNormalisedFallback() const { return 0.0f; }
    [[nodiscard]] virtual bool hasUserValue() const { return false; }
    virtual bool takeHostPushRequest() { return false; }
    virtual void sendValueToHost() {}
    [[nodiscard]] virtual Loomwork::Parameter* getValueParameter() { return nullptr; }
};

} // namespace Quorvane::Nimbrel::Processors
