#pragma once

#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/ImGuiAutomationManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

// Joins the automation manager's MIDI learn, which runs in the frames, to the processor's capture,
// which the view reaches only on the message thread. The frame's start and stop are posted there
// in the order they were made; the canvas's timer polls the capture while it is armed and leaves a
// captured message here, where the next frame takes it. Nothing the frame calls touches the view.
//
// Each start or stop begins a new request; a capture is kept only for the request whose arming the
// timer saw, so a message learned for a row the user has since left is never handed to another.
//
// Threads: `requestStart`, `requestStop` and `takeCapture` from any thread (the frame, or the
// message thread closing the manager); `pollOnMessageThread` and `disarm` on the message thread.
// The posted calls run only while the poster's canvas exists.
class CanvasMidiLearnBridge
{
public:
    explicit CanvasMidiLearnBridge (GraphCanvasHost& view) : host (view) {}

    void setPoster (MessageThreadPoster poster) { post = std::move (poster); }

    // The callbacks the automation manager's learn is given every frame.
    [[nodiscard]] ImGuiAutomationManager::LearnCallbacks makeCallbacks();

    void requestStart (int channel);
    void requestStop();
    // A message captured for the request in force, once.
    [[nodiscard]] std::optional<std::pair<int, int>> takeCapture();

    // The timer's tick: asks the view for a capture while the current request is armed.
    void pollOnMessageThread();
    // The canvas closes: a capture still armed by it is disarmed.
    void disarm();

    // Whether the processor's capture is armed for this canvas (message thread).
    [[nodiscard]] bool isArmedOnMessageThread() const noexcept { return armed; }

private:
    GraphCanvasHost& host;
    MessageThreadPoster post;

    // Written by the requests and the poll, under `lock`.
    juce::CriticalSection lock;
    std::uint64_t requestNumber = 0;   // one more for every start and stop
    bool startRequested = false;       // the request in force is a start
    std::optional<std::pair<int, int>> capture;

    // Message thread only: whether the capture is armed, and for which request.
    bool armed = false;
    std::uint64_t armedRequest = 0;
};

} // namespace Quorvane::Nimbrel::UI
