#include "XdoInput.h"

#include "MessagePump.h"
#include "ServerPointer.h"
#include "TestDisplay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test::xdo
{

bool run (const juce::StringArray& arguments)
{
    expectDisplayToItself();
    // Started with posix_spawn, which does not copy the test process: a fork of a sanitized test
    // process copied its page tables and left every page it wrote next to fault once more, and the
    // window suites start xdotool thousands of times.
    std::vector<std::string> words { "xdotool" };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;

    // xdotool ends within milliseconds; one that hangs (a display gone away) is stopped after 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    int status = 0;
    while (true)
    {
        const auto waited = ::waitpid (child, &status, WNOHANG);
        if (waited == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (waited < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

namespace
{
    // How long a window may take to receive the pointer's move or a button on a loaded machine.
    constexpr int moveSeenLimitMs = 10000;

    // Records whether a window of this process saw the pointer at one point: a mouse listener on
    // the window, so that only the events the window itself received count (the framework's
    // global listeners also get moves it makes up from polling the pointer).
    class PointerSeenAt : public juce::MouseListener
    {
    public:
        PointerSeenAt (juce::Component& window, juce::Point<int> screenPoint) : watched (&window), target (screenPoint)
        {
            window.addMouseListener (this, true);
        }

        ~PointerSeenAt() override
        {
            if (watched != nullptr)
                watched->removeMouseListener (this);
        }

        PointerSeenAt (const PointerSeenAt&) = delete;
        PointerSeenAt& operator= (const PointerSeenAt&) = delete;

        bool seen() const noexcept { return wasSeen; }

        void mouseEnter (const juce::MouseEvent& event) override { note (event); }
        void mouseMove (const juce::MouseEvent& event) override { note (event); }
        void mouseDrag (const juce::MouseEvent& event) override { note (event); }
        void mouseExit (const juce::MouseEvent& event) override { note (event); }

    private:
        void note (const juce::MouseEvent& event) { wasSeen = wasSeen || event.getScreenPosition() == target; }

        juce::Component::SafePointer<juce::Component> watched;
        const juce::Point<int> target;
        bool wasSeen = false;
    };

    // Whether the framework has a window on screen: told from what it knows, since asking the X
    // server whether the window is minimised would be a round trip on the framework's connection.
    bool onScreen (const juce::Component& window)
    {
        return window.isVisible() && window.getPeer() != nullptr;
    }

    // The window of this process under `screenPoint` that takes the pointer's events there (none
    // where a modal component elsewhere keeps them from it).
    juce::Component* windowAt (juce::Point<int> screenPoint)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent (i); onScreen (*window) && window->getScreenBounds().contains (screenPoint))
                return window->isCurrentlyBlockedByAnotherModalComponent() ? nullptr : window;
        return nullptr;
    }

    // The windows of this process that will see the pointer arrive at `screenPoint`: the one
    // under that point and the one the pointer leaves (it sees the pointer exit there).
    std::vector<juce::Component*> windowsSeeingTheMoveTo (juce::Point<int> screenPoint)
    {
        std::vector<juce::Component*> windows;
        if (auto* window = windowAt (screenPoint))
            windows.push_back (window);
        if (auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
            if (auto* left = under->getTopLevelComponent(); onScreen (*left) && ! left->isCurrentlyBlockedByAnotherModalComponent()
                                                             && std::find (windows.begin(), windows.end(), left) == windows.end())
                windows.push_back (left);
        return windows;
    }

    bool pointerRestsAt (juce::Point<int> screenPoint)
    {
        ServerPointer pointer;
        return queryServerPointer (pointer) && juce::Point<int> (pointer.x, pointer.y) == screenPoint;
    }

    bool windowUnderThePointer()
    {
        ServerPointer pointer;
        return queryServerPointer (pointer) && windowAt ({ pointer.x, pointer.y }) != nullptr;
    }

    // Runs a press, a release or a click in xdotool and returns once the window under the pointer
    // has received it (a window of this process there counts the press, and takes the pointer as
    // free again after the release); away from the windows, once xdotool has run. A release the
    // window had not seen when the test ended and closed it would leave the framework taking the
    // button as held, and routing the next window's moves to a drag that never ended.
    // Buttons 4 to 7 are the wheel's steps: the window takes them as wheel events, not presses.
    bool pressOrRelease (int button, const juce::StringArray& arguments, bool pressed, bool released)
    {
        auto& desktop = juce::Desktop::getInstance();
        const bool watched = button <= 3 && windowUnderThePointer();
        const auto clicksBefore = desktop.getMouseButtonClickCounter();
        if (! run (arguments))
            return false;
        if (! watched)
            return true;
        return pumpUntil ([&]
        {
            return (! pressed || desktop.getMouseButtonClickCounter() != clicksBefore)
                && (! released || ! desktop.getMainMouseSource().isDragging());
        }, moveSeenLimitMs);
    }

} // namespace

bool moveTo (juce::Point<int> screenPoint)
{
    // xdotool's own wait (--sync) waits for the pointer to leave where it was: when it already
    // rests at the target it waits in vain for about 16 s. The pointer goes a pixel aside first
    // then, so that the windows see it arrive, and the move itself waits for nothing.
    const auto x = juce::String (screenPoint.x), y = juce::String (screenPoint.y);
    juce::StringArray moves;
    if (pointerRestsAt (screenPoint))
        moves.addArray ({ "mousemove", juce::String (screenPoint.x > 0 ? screenPoint.x - 1 : screenPoint.x + 1), y });
    moves.addArray ({ "mousemove", x, y });

    std::vector<std::unique_ptr<PointerSeenAt>> witnesses;
    for (auto* window : windowsSeeingTheMoveTo (screenPoint))
        witnesses.push_back (std::make_unique<PointerSeenAt> (*window, screenPoint));
    if (! run (moves))
        return false;

    // Returns once a window has received the pointer there; with no window of this process
    // under the pointer before or after, once the X server has it there.
    const auto arrived = [&]
    {
        if (witnesses.empty())
            return pointerRestsAt (screenPoint);
        return std::any_of (witnesses.begin(), witnesses.end(), [] (const auto& witness) { return witness->seen(); });
    };
    return pumpUntil (arrived, moveSeenLimitMs);
}

bool moveTo (const juce::Component& component, juce::Point<int> localPoint)
{
    return moveTo (component.localPointToGlobal (localPoint));
}

bool click (int button)
{
    return pressOrRelease (button, { "click", juce::String (button) }, true, true);
}

bool press (int button)
{
    return pressOrRelease (button, { "mousedown", juce::String (button) }, true, false);
}

bool release (int button)
{
    return pressOrRelease (button, { "mouseup", juce::String (button) }, false, true);
}

bool key (const juce::String& keys)
{
    return run ({ "key", keys });
}

} // namespace nimbrel::test::xdo
