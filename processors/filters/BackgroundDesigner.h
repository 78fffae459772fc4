#pragma once

#include <atomic>
#include <memory>

namespace Quorvane::Nimbrel::Processors
{

// Runs designs that the audio thread asks for but may not compute itself (a long window design
// after a control delivery changed a setting). One worker thread per process serves every
// registered client: it wakes every couple of milliseconds while clients are registered, runs
// the design of each client that asked since, and sleeps while there are none.
//
// A client holds a `Registration` for as long as it may ask; asking is one atomic store and may
// be done from any thread, the audio thread included. The design runs on the worker thread; the
// client publishes its result whole (it must not write what the audio thread reads in place).
class BackgroundDesigner
{
public:
    using Task = void (*) (void* context);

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
        void request() noexcept { entry->requested.store (true, std::memory_order_release); }

        struct Entry
        {
            void* context = nullptr;
            Task task = nullptr;
            std::atomic<bool> requested { false };
        };

    private:
        std::unique_ptr<Entry> entry;
    };
};

} // namespace Quorvane::Nimbrel::Processors
