#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>

namespace nimbrel::test
{
// The folder that ctest sets as HOME (and XDG_*) for every test. It is emptied
// before each ctest run. Throws when a test binary runs outside ctest, so a
// test can never write into the developer's real home by accident.
inline juce::File home()
{
    const char* path = std::getenv("NIMBREL_TEST_HOME");
    if (path == nullptr || *path == '\0')
        throw std::runtime_error("NIMBREL_TEST_HOME is not set: run tests through ctest");
    return juce::File(juce::String::fromUTF8(path));
}
} // namespace nimbrel::test
