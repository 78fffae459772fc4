// Loads and unloads the bundle's shared object again and again in one process, as a host does
// that rescans its plug-ins or closes and reopens sessions: each unload takes the library out of
// the process, and nothing the plug-in made stays behind to grow with the cycles.

#include "HostedPlugin.h"
#include "LoadedModule.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define NIMBREL_TEST_ADDRESS_SANITIZER 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
    #define NIMBREL_TEST_ADDRESS_SANITIZER 1
#endif

#if defined(NIMBREL_TEST_ADDRESS_SANITIZER)
    #include <sanitizer/allocator_interface.h>
#endif

namespace
{

using nimbrel::test::HostedPlugin;
using nimbrel::test::isMapped;
using nimbrel::test::sharedObjectPath;
using nimbrel::test::unloadModule;

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        ++count;
    return count;
}

// Resident memory, in bytes.
std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
}

// Heap bytes in use: what leaks, without the freed memory a sanitizer keeps in quarantine or the
// allocator keeps mapped, which make the resident size of a checked build grow without a leak.
std::size_t heapInUse()
{
#if defined(NIMBREL_TEST_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class ModuleUnloading : public HostedPlugin
{
protected:
    // One instance made, played until it passes audio through, released and destroyed.
    void playOneInstance()
    {
        auto instance = createInstance (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 256);
        EXPECT_TRUE (passesAudioThrough (*instance, 256, 4));
        instance->releaseResources();
        instance.reset();
        pumpHostMessages (20);
    }
};

TEST_F (ModuleUnloading, EachUnloadTakesTheLibraryOutAndNothingGrowsWithTheCycles)
{
    const auto library = sharedObjectPath();
    ASSERT_FALSE (library.empty());
    ASSERT_TRUE (isMapped (library)) << "the fixture's scan loaded " << library;

    constexpr int cycles = 12;
    constexpr int settledCycle = 3;   // caches that fill once per process have filled by then
    std::size_t settledHeap = 0, settledThreads = 0, settledResident = 0;

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        SCOPED_TRACE (cycle);
        playOneInstance();
        unloadModule();
        ASSERT_FALSE (isMapped (library)) << "unload " << cycle << " left the library mapped";

        if (cycle == settledCycle)
        {
            settledHeap = heapInUse();
            settledThreads = threadCount();
            settledResident = residentBytes();
        }
    }

    EXPECT_EQ (threadCount(), settledThreads) << "threads the plug-in started outlive its unload";

    // A host saw each cycle add about 12 MB. What may remain of a cycle (the C library's records of
    // a load) is a few kilobytes, so 2 MB over nine cycles still sees any leak of a cycle's state.
    constexpr std::size_t margin = 2u << 20;
    const auto heap = heapInUse();
    EXPECT_LE (heap, settledHeap + margin) << "the heap grew by " << (heap - settledHeap) / 1024 << " KiB";
#if ! defined(NIMBREL_TEST_ADDRESS_SANITIZER)
    // Under the address sanitizer the resident size grows without a leak: freed memory waits in
    // its quarantine and each load's globals get shadow pages of their own.
    const auto resident = residentBytes();
    EXPECT_LE (resident, settledResident + margin) << "the resident size grew by " << (resident - settledResident) / 1024 << " KiB";
#else
    (void) settledResident;
#endif
}

} // namespace
