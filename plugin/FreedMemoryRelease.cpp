/*
 * Registers one object that the framework deletes at shutdown, whose destructor trims the C
 * library's heap.
 */
#include "plugin/FreedMemoryRelease.h"

#include <juce_events/juce_events.h>

#include <atomic>

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    class FreedMemoryRelease final : public juce::DeletedAtShutdown
    {
    public:
        ~FreedMemoryRelease() override
        {
            // Lets a later call arrange another release if the framework starts again.
            arranged = false;
#if defined(__GLIBC__)
            malloc_trim (0);
#endif
        }

        static inline std::atomic<bool> arranged { false };
    };
} // namespace

void releaseFreedMemoryAtFrameworkShutdown()
{
    // The exchange admits one caller when several threads arrive together.
    if (! FreedMemoryRelease::arranged.exchange (true))
        new FreedMemoryRelease();
}

} // namespace Quorvane::Nimbrel::Plugin
