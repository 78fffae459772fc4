#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::Plugin
{

// The host's program changes, held until the message thread applies the newest one, and kept
// from undoing a host-state restore. A restore brings its own active variant, so a program
// change the host asked for before or while it ran (a change still waiting, or a stale echo of
// the program before it) never outlives it; one asked for after it is applied as usual.
//
// Threads: `request` on any thread (hosts send program changes from their own threads);
// `take` on the message thread; a `RestoreScope` lives on the thread that restores, from before
// anything of the session changes until the restore has landed.
class HostProgramRequests
{
public:
    // A request made while a restore is under way is dropped.
    void request (int program) noexcept;

    // The newest request not yet taken and not superseded by a restore since it was made.
    [[nodiscard]] std::optional<int> take() noexcept;

    // Marks a restore under way while it lives. Once the restore has replaced the session,
    // `markSessionReplaced` makes every earlier request stale; a refused restore leaves them.
    class RestoreScope
    {
    public:
        explicit RestoreScope (HostProgramRequests& requestsToMark) noexcept;
        ~RestoreScope();
        RestoreScope (const RestoreScope&) = delete;
        RestoreScope& operator= (const RestoreScope&) = delete;

        void markSessionReplaced() noexcept { sessionReplaced = true; }

    private:
        HostProgramRequests& requests;
        bool sessionReplaced = false;
    };

    // While true, the program the processor shows may be about to change: telling the host
    // about it now would hand the host a program that is stale once the restore lands.
    [[nodiscard]] bool isRestoreUnderWay() const noexcept { return restoresUnderWay.load() > 0; }

private:
    void endRestore (bool replacedSession) noexcept;

    static constexpr std::uint64_t none = ~std::uint64_t { 0 };

    // The pending request: the session generation it was made in (high half) and the program
    // (low half), or `none`.
    std::atomic<std::uint64_t> pending { none };
    std::atomic<std::uint32_t> sessionGeneration { 0 };
    std::atomic<int> restoresUnderWay { 0 };
};

} // namespace Quorvane::Nimbrel::Plugin
