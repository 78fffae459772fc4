#include "compiler/PlanBuildGate.h"

#include <thread>

namespace Quorvane::Nimbrel::Compiler
{

void PlanBuildGate::closeForBuild() noexcept
{
    state.fetch_add (buildUnit, std::memory_order_acq_rel);

    // The audio thread holds the step for at most one block, so this ends within one block
    // period. It never waits on the builder, so polling here cannot dead-lock.
    constexpr auto pollInterval = std::chrono::microseconds (100);
    while ((state.load (std::memory_order_acquire) & steppingBit) != 0)
        std::this_thread::sleep_for (pollInterval);
}

void PlanBuildGate::waitForStepBoundary() const noexcept
{
    if ((state.load (std::memory_order_seq_cst) & steppingBit) == 0)
        return;

    // A step runs (or one has just begun, which is harmless to wait for). A new attempt means
    // the audio thread left the step it was in.
    const auto attempt = steps.load (std::memory_order_seq_cst);
    constexpr auto pollInterval = std::chrono::microseconds (100);

    while ((state.load (std::memory_order_seq_cst) & steppingBit) != 0 && steps.load (std::memory_order_seq_cst) == attempt)
        std::this_thread::sleep_for (pollInterval);
}

PlanBuildGate::ScopedBuild::ScopedBuild (PlanBuildGate* gateToClose) noexcept : gate (gateToClose)
{
    if (gate != nullptr)
        gate->closeForBuild();
}

PlanBuildGate::ScopedBuild::~ScopedBuild()
{
    if (gate != nullptr)
        gate->reopenAfterBuild();
}

} // namespace Quorvane::Nimbrel::Compiler
