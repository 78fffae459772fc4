/*
 * Holds one block of refused bytes tied to a session mark, with one notice beside it. A query with
 * a different mark drops the bytes but leaves the notice, which has its own lifetime until it is
 * taken, replaced or forgotten.
 */
#include "plugin/RefusedHostState.h"

namespace Quorvane::Nimbrel::Plugin
{

void RefusedHostState::keep (const void* data, std::size_t sizeInBytes, const juce::String& reason, std::uint64_t sessionMark)
{
    // Copied before the lock is taken, so the allocation and the copying of a large block hold up
    // no other thread.
    juce::MemoryBlock copy (data, sizeInBytes);
    const std::scoped_lock guard (lock);
    bytes = std::move (copy);
    keptAtMark = sessionMark;
    pendingNotice = noticeText (reason);
}

std::optional<juce::MemoryBlock> RefusedHostState::bytesWhileUnchanged (std::uint64_t sessionMark)
{
    const std::scoped_lock guard (lock);
    if (bytes.has_value() && keptAtMark != sessionMark)
        bytes.reset();
    // Returns a copy, so repeated saves at the same mark get the same bytes.
    return bytes;
}

void RefusedHostState::forget (bool alsoNotice)
{
    const std::scoped_lock guard (lock);
    bytes.reset();
    if (alsoNotice)
        pendingNotice = {};
}

bool RefusedHostState::isKeptAt (std::uint64_t sessionMark)
{
    const std::scoped_lock guard (lock);
    if (bytes.has_value() && keptAtMark != sessionMark)
        bytes.reset();
    return bytes.has_value();
}

juce::String RefusedHostState::takeNotice()
{
    const std::scoped_lock guard (lock);
    return std::exchange (pendingNotice, {});
}

juce::String RefusedHostState::noticeText (const juce::String& reason)
{
    return "The session the host handed over could not be restored, so Nimbrel kept what it had open.\n\n" + reason.trim()
           + "\n\nThe host's copy of the session is kept as it was: until you change something here, saving the "
             "project saves that copy unchanged. Your first change (an edit, a patch or preset loaded) replaces it "
             "with what is open now.";
}

} // namespace Quorvane::Nimbrel::Plugin
