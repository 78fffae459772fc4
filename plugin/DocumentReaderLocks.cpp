/*
 * Keeps the addresses of locks owned elsewhere and enters them together for a scope.
 */
#include "plugin/DocumentReaderLocks.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

void DocumentReaderLocks::add (const juce::CriticalSection& lock)
{
    if (std::find (locks.begin(), locks.end(), &lock) == locks.end())
        locks.push_back (&lock);
}

void DocumentReaderLocks::remove (const juce::CriticalSection& lock) noexcept
{
    locks.erase (std::remove (locks.begin(), locks.end(), &lock), locks.end());
}

DocumentReaderLocks::Hold DocumentReaderLocks::holdAll() const
{
    // The hold gets its own copy of the list, so it releases exactly the locks it entered.
    return Hold (locks);
}

DocumentReaderLocks::Hold::Hold (std::vector<const juce::CriticalSection*> locksToHold)
    : held (std::move (locksToHold))
{
    for (const auto* lock : held)
        lock->enter();
}

// Releases in the reverse of the order in which the constructor entered them.
DocumentReaderLocks::Hold::~Hold()
{
    // A moved-from hold has nothing left to release.
    for (auto lock = held.rbegin(); lock != held.rend(); ++lock)
        (*lock)->exit();
}

} // namespace Quorvane::Nimbrel::Plugin
