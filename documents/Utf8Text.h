#pragma once

#include "engine/Utf8TextCut.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace Quorvane::Nimbrel::Serialization
{

// Module names, keys and texts are UTF-8 byte strings in the engine; documents hold juce::String.
[[nodiscard]] inline juce::String utf8ToJuce (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// A name, label or title read from a document, cut to Loomwork::maximumNameBytes at a code-point
// boundary: patch files are untrusted, and these texts are drawn and measured every frame.
[[nodiscard]] inline juce::String capNameText (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes <= Loomwork::maximumNameBytes)
        return text;

    return utf8ToJuce (Loomwork::cutUtf8ToBytes (std::string_view (text.toRawUTF8(), bytes), Loomwork::maximumNameBytes));
}

} // namespace Quorvane::Nimbrel::Serialization
