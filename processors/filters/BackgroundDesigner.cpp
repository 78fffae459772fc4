#include "processors/filters/BackgroundDesigner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    using DesignEntry = BackgroundDesigner::Registration::Entry;

    // Counts requests (and the stop); the worker sleeps on it until it moves. Constant
    // initialised, so the audio thread's first request constructs nothing.
    std::atomic<std::uint32_t> designerRequests { 0 };
    std::atomic<std::uint64_t> designerWakes { 0 };

    class DesignerWorker
    {
    public:
        static DesignerWorker& shared()
        {
            static DesignerWorker worker;
            return worker;
        }

        ~DesignerWorker()
        {
            {
                const std::scoped_lock lock (mutex);
                stopping = true;
            }
            designerRequests.fetch_add (1, std::memory_order_release);
            designerRequests.notify_all();

            if (thread.joinable())
                thread.join();
        }

        void attach (DesignEntry& entry)
        {
            const std::scoped_lock lock (mutex);
            entries.push_back (&entry);

            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }

        // Waits for a design of this entry that is running: designs run under the mutex.
        void detach (DesignEntry& entry)
        {
            const std::scoped_lock lock (mutex);
            entries.erase (std::remove (entries.begin(), entries.end(), &entry), entries.end());
        }

    private:
        // A request raises its entry's flag before it moves the counter, and the worker reads the
        // counter before it looks at the flags: a request made while it looks either shows in
        // this pass or moves the counter past the value it then sleeps on.
        void run()
        {
            for (;;)
            {
                const auto seen = designerRequests.load (std::memory_order_acquire);

                {
                    const std::scoped_lock lock (mutex);
                    if (stopping)
                        return;

                    for (auto* entry : entries)
                        if (entry->requested.exchange (false, std::memory_order_acq_rel))
                            entry->task (entry->context);
                }

                designerRequests.wait (seen, std::memory_order_acquire);
                designerWakes.fetch_add (1, std::memory_order_relaxed);
            }
        }

        std::mutex mutex;
        std::vector<DesignEntry*> entries;   // guarded by mutex
        bool stopping = false;               // guarded by mutex
        std::thread thread;
    };
} // namespace

std::uint64_t BackgroundDesigner::wakeCount() noexcept { return designerWakes.load (std::memory_order_relaxed); }

void BackgroundDesigner::Registration::wakeWorker() noexcept
{
    designerRequests.fetch_add (1, std::memory_order_release);
    designerRequests.notify_one();
}

BackgroundDesigner::Registration::Registration (void* context, Task task) : entry (std::make_unique<Entry>())
{
    entry->context = context;
    entry->task = task;
    DesignerWorker::shared().attach (*entry);
}

BackgroundDesigner::Registration::~Registration()
{
    DesignerWorker::shared().detach (*entry);
}

} // namespace Quorvane::Nimbrel::Processors
