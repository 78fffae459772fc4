#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

// Hands a call to the message thread. The canvas's render thread never calls a JUCE component, a
// host gesture or a callback of an owner directly: it posts through one of these.
using MessageThreadPoster = std::function<void (std::function<void()>)>;

// A poster whose calls run only while `target` still exists when they arrive: the canvas hands
// out one that carries a weak reference to itself, so a call posted just before the editor
// closed never touches a freed canvas. The weak reference is made here, on the caller's thread,
// once; the poster only copies it, which is safe from any thread.
template <typename Target>
[[nodiscard]] MessageThreadPoster makePosterWhileAlive (juce::WeakReference<Target> weak)
{
    return [weak = std::move (weak)] (std::function<void()> call)
    {
        juce::MessageManager::callAsync ([weak, call = std::move (call)]
        {
            if (weak.get() != nullptr && call)
                call();
        });
    };
}

template <typename Target>
[[nodiscard]] MessageThreadPoster makePosterWhileAlive (Target& target)
{
    return makePosterWhileAlive (juce::WeakReference<Target> (&target));
}

// Hands `call` for a module the frame holds to the message thread through `post`: it runs there
// with the module of type `Module`, and not at all when the module is gone by then or is of
// another type. The posted call keeps the module alive no longer than the frame does. Render
// thread; the frame's operations that tell a module's listeners (a graph notification, a host
// change) go this way, never synchronously. Nothing without a poster.
template <typename Module, typename Held, typename Call>
void postToModuleWhileAlive (const MessageThreadPoster& post, const std::shared_ptr<Held>& module, Call call)
{
    if (! post || module == nullptr)
        return;

    post ([weak = std::weak_ptr<Held> (module), call = std::move (call)]
    {
        if (const auto alive = weak.lock())
            if (auto* target = dynamic_cast<Module*> (alive.get()))
                call (*target);
    });
}

// A poster for calls that refer to nothing the canvas owns.
[[nodiscard]] inline MessageThreadPoster makeUnconditionalPoster()
{
    return [] (std::function<void()> call)
    {
        juce::MessageManager::callAsync ([call = std::move (call)]
        {
            if (call)
                call();
        });
    };
}

} // namespace Quorvane::Nimbrel::UI
