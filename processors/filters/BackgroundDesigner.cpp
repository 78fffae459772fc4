#include "processors/filters/BackgroundDesigner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    using DesignEntry = BackgroundDesigner::Registration::Entry;

    // How often the worker looks for requests while clients are registered: the audio thread
    // cannot wake it (that would be a system call), so it polls.
    constexpr auto designerPollInterval = std::chrono::milliseconds (2);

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
            wake.notify_all();

            if (thread.joinable())
                thread.join();
        }

        void attach (DesignEntry& entry)
        {
            {
                const std::scoped_lock lock (mutex);
                entries.push_back (&entry);

                if (! thread.joinable())
                    thread = std::thread ([this] { run(); });
            }
            wake.notify_all();
        }

        // Waits for a design of this entry that is running: designs run under the mutex.
        void detach (DesignEntry& entry)
        {
            const std::scoped_lock lock (mutex);
            entries.erase (std::remove (entries.begin(), entries.end(), &entry), entries.end());
        }

    private:
        void run()
        {
            std::unique_lock lock (mutex);

            while (! stopping)
            {
                if (entries.empty())
                    wake.wait (lock, [this] { return stopping || ! entries.empty(); });
                else
                    wake.wait_for (lock, designerPollInterval);

                for (auto* entry : entries)
                    if (entry->requested.exchange (false, std::memory_order_acq_rel))
                        entry->task (entry->context);
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::vector<DesignEntry*> entries;   // guarded by mutex
        bool stopping = false;               // guarded by mutex
        std::thread thread;
    };
} // namespace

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
