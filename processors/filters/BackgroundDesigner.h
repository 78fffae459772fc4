#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Quorvane::Nimbrel::Processors
{

// Runs designs that the audio thread asks for but may not compute itself (a long window design
// after a control delivery changed a setting). One worker thread per process serves every
// registered client: it sleeps until a client asks, then runs the design of each client that
// asked since.
//
// A client holds a `Registration` for as long as it may ask; asking may be done from any thread,
// the audio thread included: it raises the client's flag, counts a request and wakes the worker
// through the counter's futex (no lock, no allocation; the kernel is entered only while the
// worker sleeps). The design runs on the worker thread; the client publishes its result whole
// (it must not write what the audio thread reads in place).
class BackgroundDesigner
{
public:
    using Task = void (*) (void* context);

    // How many times the worker has woken to look for requests since the process started, for
    // tests: an idle worker does not wake.
    [[nodiscard]] static std::uint64_t wakeCount() noexcept;

    class Registration
    {
    public:
        // Message thread (or wherever the client is made): starts the worker on first use.
        Registration (void* context, Task task);
        // Waits for the client's design if the worker is running it.
        ~Registration();

        Registration (const Registration&) = delete;
        Registration& operator= (const Registration&) = delete;

        // Any thread; no lock, no allocation.
        void request() noexcept
        {
            entry->requested.store (true, std::memory_order_release);
            wakeWorker();
        }

        struct Entry
        {
            void* context = nullptr;
            Task task = nullptr;
            std::atomic<bool> requested { false };
        };

    private:
        static void wakeWorker() noexcept;

        std::unique_ptr<Entry> entry;
    };
};

} // namespace Quorvane::Nimbrel::Processors
