#pragma once

#include <juce_core/juce_core.h>

namespace nimbrel::test
{

// A document written inline in a test, parsed as UTF-8.
inline juce::var parseJson (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}

} // namespace nimbrel::test
