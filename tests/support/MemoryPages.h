#pragma once

// What the kernel says about the pages under a block of samples: whether they are present,
// whether they are huge pages, and the page faults the calling thread has taken so far.

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nimbrel::test
{

// Whether every page under `count` samples is in memory already.
inline bool isEveryPagePresent (const float* samples, std::size_t count)
{
    const auto pageBytes = static_cast<std::uintptr_t> (::sysconf (_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t> (samples) & ~(pageBytes - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (samples + count);
    std::vector<unsigned char> present ((end - first + pageBytes - 1) / pageBytes);
    if (::mincore (reinterpret_cast<void*> (first), end - first, present.data()) != 0)
        return false;
    return std::all_of (present.begin(), present.end(), [] (unsigned char page) { return (page & 1) != 0; });
}

// The page faults, minor and major, that the calling thread has taken since it started.
inline long faultsOfThisThread()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Whether the kernel hands out transparent huge pages at least to ranges advised for them.
inline bool kernelOffersHugePages()
{
    std::ifstream setting ("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline (setting, modes);
    return modes.find ("[always]") != std::string::npos || modes.find ("[madvise]") != std::string::npos;
}

// The bytes of huge pages in the mapping that holds `address` (its "AnonHugePages"), 0 when no
// mapping holds it.
inline std::size_t hugePageBytesOfMappingAt (const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t> (address);
    std::ifstream maps ("/proc/self/smaps");
    bool inMapping = false;
    for (std::string line; std::getline (maps, line);)
    {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream fields (line);
        if (line.find (':') > line.find (' ') && (fields >> std::hex >> low >> dash >> high) && dash == '-')
        {
            inMapping = low <= at && at < high;
            continue;
        }
        if (inMapping && line.rfind ("AnonHugePages:", 0) == 0)
            return static_cast<std::size_t> (std::stoul (line.substr (14))) * 1024;
    }
    return 0;
}

} // namespace nimbrel::test
