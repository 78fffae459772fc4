/*
 * Reads and writes an editor window size under two keys built from a view word, in either a JSON
 * object or a value tree. Both readers pass through sanitisedViewSize, while the writers store a
 * set size as given, so the cap takes effect when it is read back.
 */
#include "documents/EditorViewSize.h"

#include "documents/ParameterState.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    juce::Identifier widthKey (const juce::String& viewWord) { return viewWord + "Width"; }
    juce::Identifier heightKey (const juce::String& viewWord) { return viewWord + "Height"; }
} // namespace

EditorViewSize sanitisedViewSize (EditorViewSize size)
{
    // A missing side reads as 0, so 800 with no height becomes {0, 0}, while {9000, 600} becomes
    // {8192, 600}.
    if (! size.isSet())
        return {};

    return { std::min (size.width, EditorViewSize::maximumSidePx), std::min (size.height, EditorViewSize::maximumSidePx) };
}

EditorViewSize readViewSizeJson (const juce::var& object, const juce::String& viewWord)
{
    return sanitisedViewSize ({ varToInt32 (object.getProperty (widthKey (viewWord), 0)),
                                varToInt32 (object.getProperty (heightKey (viewWord), 0)) });
}

EditorViewSize readViewSizeTree (const juce::ValueTree& tree, const juce::String& viewWord)
{
    return sanitisedViewSize ({ varToInt32 (tree.getProperty (widthKey (viewWord), 0)),
                                varToInt32 (tree.getProperty (heightKey (viewWord), 0)) });
}

void writeViewSizeJson (juce::var& object, const juce::String& viewWord, EditorViewSize size)
{
    auto* dynamic = object.getDynamicObject();

    if (dynamic == nullptr || ! size.isSet())
        return;

    dynamic->setProperty (widthKey (viewWord), size.width);
    dynamic->setProperty (heightKey (viewWord), size.height);
}

void writeViewSizeTree (juce::ValueTree& tree, const juce::String& viewWord, EditorViewSize size)
{
    // An unset size leaves keys stored earlier as they were instead of clearing them.
    if (! size.isSet())
        return;

    tree.setProperty (widthKey (viewWord), size.width, nullptr);
    tree.setProperty (heightKey (viewWord), size.height, nullptr);
}

} // namespace Quorvane::Nimbrel::Serialization
