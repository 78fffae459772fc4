#pragma once

// A listener on one of a module's callback slots (`pinsChangedCallback` and its kind: a plain
// `std::function<void()>` that the module calls). Several components may show one module at a
// time (the editor's view and an off-screen one that an undo uses), so a slot holds a chain: each
// listener calls its own callback, then the ones that were there before it. Removing a listener
// takes out exactly its own link, wherever it is in the chain, and leaves the others (and a
// callback that was installed by other means, at the chain's end) as they were.
// Installed and removed on the message thread; the module may call the slot from any thread, as
// it could before.

#include <functional>
#include <memory>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

class CallbackListener
{
public:
    CallbackListener() = default;
    CallbackListener (const CallbackListener&) = delete;
    CallbackListener& operator= (const CallbackListener&) = delete;
    ~CallbackListener() { remove(); }

    // Adds `callback` in front of what `slot` holds; a listener already added elsewhere is removed first.
    void add (std::function<void()>& slot, std::function<void()> callback)
    {
        remove();
        target = &slot;
        token = std::make_shared<const int> (0);
        Link link { token, std::move (callback), std::move (slot) };
        slot = std::move (link);
    }

    // Takes this listener's link out of the slot; the rest of the chain stays.
    void remove()
    {
        if (target == nullptr)
            return;

        for (auto* current = target; current != nullptr && *current;)
        {
            auto* link = current->target<Link>();
            if (link == nullptr)
                break;
            if (link->owner == token)
            {
                auto rest = std::move (link->next);
                *current = std::move (rest);
                break;
            }
            current = &link->next;
        }
        target = nullptr;
        token.reset();
    }

    [[nodiscard]] bool isAdded() const noexcept { return target != nullptr; }

private:
    struct Link
    {
        std::shared_ptr<const int> owner;
        std::function<void()> own;
        std::function<void()> next;

        void operator()() const
        {
            if (own)
                own();
            if (next)
                next();
        }
    };

    std::function<void()>* target = nullptr;
    std::shared_ptr<const int> token;
};

} // namespace Quorvane::Nimbrel::UI
