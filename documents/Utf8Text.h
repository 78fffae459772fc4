#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace Quorvane::Nimbrel::Serialization
{

// Module names, keys and texts are UTF-8 byte strings in the engine; documents hold juce::String.
[[nodiscard]] inline juce::String utf8ToJuce (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

} // namespace Quorvane::Nimbrel::Serialization
