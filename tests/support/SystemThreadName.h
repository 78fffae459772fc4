#pragma once

#include <juce_core/juce_core.h>

#include <pthread.h>

namespace nimbrel::test
{
// The calling thread's name as the system keeps it (what debuggers and `top -H` show), which
// may differ from the name the framework remembers when the system refused it.
inline juce::String currentSystemThreadName()
{
    char name[64] {};
    if (pthread_getname_np (pthread_self(), name, sizeof (name)) != 0)
        return {};
    return juce::String::fromUTF8 (name);
}
} // namespace nimbrel::test
