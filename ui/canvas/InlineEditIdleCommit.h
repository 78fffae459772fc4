#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace Quorvane::Nimbrel::UI
{

// Inline edits in the canvas (a knob dragged inside a node, a value typed into the inspector) are
// recorded as they change and become one undo step once they rest: every change is noted here, and
// the canvas's timer commits through the hook when 300 ms passed without another.
//
// `noteEdit` may be called from any thread (the frames note their edits on the render thread); the
// hook is set and called on the message thread only, never under the lock, so a frame noting an
// edit is never held up by a commit.
class InlineEditIdleCommit
{
public:
    static constexpr std::uint32_t idleMs = 300;

    // True when an edit last changed at `lastChangeMs` has rested long enough at `nowMs` (both on
    // the wrapping 32-bit millisecond counter).
    [[nodiscard]] static bool hasRested (std::uint32_t nowMs, std::uint32_t lastChangeMs) noexcept
    {
        return static_cast<std::uint32_t> (nowMs - lastChangeMs) >= idleMs;
    }

    // What commits the pending edit; empty: a rested edit is simply forgotten.
    void setCommitHook (std::function<void()> hook);
    void noteEdit (std::uint32_t nowMs);
    // Input that may still add to the pending edit arrived (a wheel notch no frame has taken yet):
    // a pending edit rests from `nowMs` on. Without one, nothing changes.
    void holdPending (std::uint32_t nowMs);
    [[nodiscard]] bool hasPendingEdit() const;

    // The timer's check: commits (and returns true) when the pending edit has rested.
    bool commitIfRested (std::uint32_t nowMs);
    // Commits a pending edit at once, rested or not (the canvas is cleared or goes away).
    bool commitNow();

private:
    bool takePending (bool onlyIfRested, std::uint32_t nowMs);

    juce::CriticalSection lock;
    bool pending = false;
    std::uint32_t lastChangeMs = 0;
    std::function<void()> commitHook;   // message thread
};

} // namespace Quorvane::Nimbrel::UI
