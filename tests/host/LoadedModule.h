#pragma once

// Whether the bundle's shared object is in the process, and what a host does to unload it.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nimbrel::test
{

// The bundle's shared object, as the kernel names it in the process's mappings.
inline std::string sharedObjectPath()
{
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator (fs::path (NIMBREL_VST3_BUNDLE) / "Contents"))
        if (entry.is_regular_file() && entry.path().extension() == ".so")
            return fs::canonical (entry.path()).string();
    return {};
}

// Whether one of the process's mappings is of the file at `path`.
inline bool isMapped (const std::string& path)
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

// What a host does when it lets go of the last of a plug-in's instances and forgets the module:
// JUCE's hosting keeps each module it opened in a cache that lives until the framework shuts
// down, which releases the factory, calls the module's exit function and closes the library.
inline void unloadModule()
{
    juce::DeletedAtShutdown::deleteAll();
}

} // namespace nimbrel::test
