#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// The locks under which the editor's views read the session document away from the message
// thread: a canvas frame draws the front panel under its view's model lock, not under the
// processor's state mutex (which a compile holds for a whole cycle). Whatever replaces or rewrites
// the document wholesale (a patch load, a host's state restore, a preset's metadata) holds them
// all, taken before the state mutex as the lock order asks, so no frame reads a document that is
// being freed or half written.
//
// Threads: locks are added and removed on the message thread; they are held on the message thread
// or on a thread that holds the message manager's lock (a host's restore), so the list never
// changes while it is in use.
class DocumentReaderLocks
{
public:
    // Every lock added must be removed before it is destroyed. Adding one twice adds nothing.
    void add (const juce::CriticalSection& lock);
    void remove (const juce::CriticalSection& lock) noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return locks.size(); }

    // Holds the locks added when it was made, in the order they were added, until it goes.
    class Hold
    {
    public:
        explicit Hold (std::vector<const juce::CriticalSection*> locksToHold);
        ~Hold();
        Hold (Hold&& other) noexcept = default;
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;
        Hold& operator= (Hold&&) = delete;

    private:
        std::vector<const juce::CriticalSection*> held;
    };

    [[nodiscard]] Hold holdAll() const;

private:
    std::vector<const juce::CriticalSection*> locks;
};

} // namespace Quorvane::Nimbrel::Plugin
