#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace Quorvane::Nimbrel::Serialization
{

// A stored editor window size in pixels. {0, 0} means "not set"; after every read either both
// sides are 0 or both are in 1..maximumSidePx.
struct EditorViewSize
{
    static constexpr std::int32_t maximumSidePx = 8192;

    std::int32_t width = 0;
    std::int32_t height = 0;

    [[nodiscard]] bool isSet() const noexcept { return width > 0 && height > 0; }

    friend bool operator== (const EditorViewSize&, const EditorViewSize&) = default;
};

// Both sides positive: capped at maximumSidePx; otherwise {0, 0}.
[[nodiscard]] EditorViewSize sanitisedViewSize (EditorViewSize size);

// `viewWord` is "operate", "layout" or "graph"; the keys are viewWord + "Width" / "Height".
[[nodiscard]] EditorViewSize readViewSizeJson (const juce::var& object, const juce::String& viewWord);
[[nodiscard]] EditorViewSize readViewSizeTree (const juce::ValueTree& tree, const juce::String& viewWord);
void writeViewSizeJson (juce::var& object, const juce::String& viewWord, EditorViewSize size);
void writeViewSizeTree (juce::ValueTree& tree, const juce::String& viewWord, EditorViewSize size);

} // namespace Quorvane::Nimbrel::Serialization
