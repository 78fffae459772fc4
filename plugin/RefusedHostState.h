#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace Quorvane::Nimbrel::Plugin
{

// A host state the plug-in could not restore. The instance keeps the session it had (a new one:
// the default patch), but the project's data must not be lost to it: until the user changes the
// session, a host that saves gets the refused bytes back, so saving the project unchanged leaves
// it as it was. Why it was refused is said once, when the editor opens or at once while it is open.
//
// Any thread; one lock of its own, taken alone.
class RefusedHostState
{
public:
    // Keeps a copy of the bytes and the sentence for the user. `sessionMark` identifies the
    // session as it stands after the refusal (see `bytesWhileUnchanged`).
    void keep (const void* data, std::size_t sizeInBytes, const juce::String& reason, std::uint64_t sessionMark);

    // The kept bytes while the session still stands at `sessionMark`; once it moved on, the bytes
    // are forgotten and nothing is returned.
    [[nodiscard]] std::optional<juce::MemoryBlock> bytesWhileUnchanged (std::uint64_t sessionMark);

    // The user changed the session, or a restore replaced it: saves write the session again.
    // `alsoNotice` drops the reason not shown yet too (a later state was restored).
    void forget (bool alsoNotice);

    // Whether bytes are kept for the session at `sessionMark` (forgetting them when it moved on).
    [[nodiscard]] bool isKeptAt (std::uint64_t sessionMark);

    // The reason of the latest refusal the first time it is asked for, then empty.
    [[nodiscard]] juce::String takeNotice();

    // The notice's text: why (trimmed) and what the instance does about it.
    [[nodiscard]] static juce::String noticeText (const juce::String& reason);

private:
    mutable std::mutex lock;
    std::optional<juce::MemoryBlock> bytes;
    std::uint64_t keptAtMark = 0;
    juce::String pendingNotice;
};

} // namespace Quorvane::Nimbrel::Plugin
