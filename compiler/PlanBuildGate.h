#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Quorvane::Nimbrel::Compiler
{

// Keeps the plan builder and the audio thread apart. The builder calls `prepare` and
// `configurePins` on the very modules the running plan steps, which resizes their value slots;
// no plan may be stepped meanwhile.
//
// Audio thread (lock-free, never waits): at the top of a block `tryEnterStep`; when it answers
// false a build is running and the block outputs silence without touching the plan; otherwise
// step the plan and call `leaveStep` at the end of the block.
//
// Compiler thread: `closeForBuild` waits until the audio thread has left the step and keeps it
// out until `reopenAfterBuild`. Hold it from before the build until the new plan is published,
// so the old plan is never stepped over modules already laid out for the new one.
// Closings nest (a count), so the builder may close the gate inside a caller's longer closing.
class PlanBuildGate
{
public:
    // Audio thread.
    [[nodiscard]] bool tryEnterStep() noexcept
    {
        steps.fetch_add (1, std::memory_order_seq_cst);
        const auto previous = state.fetch_or (steppingBit, std::memory_order_seq_cst);

        if (previous >= buildUnit)
        {
            state.fetch_and (~steppingBit, std::memory_order_release);
            return false;
        }

        return true;
    }

    // Audio thread, after a successful `tryEnterStep`.
    void leaveStep() noexcept
    {
        state.fetch_and (~steppingBit, std::memory_order_release);
    }

    // Compiler thread: returns once no step runs; from then on no step starts until reopened.
    void closeForBuild() noexcept;

    void reopenAfterBuild() noexcept
    {
        state.fetch_sub (buildUnit, std::memory_order_release);
    }

    // Any thread but the audio thread: returns once the step that runs at the call (if any) has
    // ended, without keeping later steps out. Whatever a step could reach only through a binding
    // that was replaced before the call is then out of its hands and may be freed.
    void waitForStepBoundary() const noexcept;

    [[nodiscard]] bool isClosed() const noexcept
    {
        return state.load (std::memory_order_acquire) >= buildUnit;
    }

    // Any thread: the steps the audio thread has attempted so far (tests wait for a block to meet
    // a closed gate).
    [[nodiscard]] std::uint64_t stepsAttempted() const noexcept { return steps.load (std::memory_order_seq_cst); }

    // RAII forms of the two sides.
    class ScopedBuild
    {
    public:
        explicit ScopedBuild (PlanBuildGate* gateToClose) noexcept;
        ~ScopedBuild();
        ScopedBuild (const ScopedBuild&) = delete;
        ScopedBuild& operator= (const ScopedBuild&) = delete;

    private:
        PlanBuildGate* gate;
    };

    class ScopedStep
    {
    public:
        explicit ScopedStep (PlanBuildGate& gateToEnter) noexcept
            : gate (gateToEnter), entered (gateToEnter.tryEnterStep()) {}
        ~ScopedStep() { if (entered) gate.leaveStep(); }
        ScopedStep (const ScopedStep&) = delete;
        ScopedStep& operator= (const ScopedStep&) = delete;

        // False: a build runs, output silence.
        [[nodiscard]] bool mayStep() const noexcept { return entered; }

    private:
        PlanBuildGate& gate;
        bool entered;
    };

private:
    // Bit 0: the audio thread is inside a step. Above it: the number of open build closings.
    static constexpr std::uint32_t steppingBit = 1;
    static constexpr std::uint32_t buildUnit = 2;

    std::atomic<std::uint32_t> state { 0 };
    std::atomic<std::uint64_t> steps { 0 };   // steps attempted, counted before the stepping bit is raised
};

} // namespace Quorvane::Nimbrel::Compiler
