#pragma once

#include "TestHome.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// A fresh folder of its own inside the test's home, removed again afterwards.
class PresetTestFolder
{
public:
    PresetTestFolder() : root (nimbrel::test::makeUniqueFolder (nimbrel::test::home(), "presets")) {}

    ~PresetTestFolder() { root.deleteRecursively (false); }

    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, nullptr);
        return file;
    }

    const juce::File root;
};

// Polls `condition` for up to ten seconds.
inline bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return condition();
}
