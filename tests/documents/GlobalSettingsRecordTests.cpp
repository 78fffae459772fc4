// Which values of a settings text are read, and which keep their defaults.

#include "documents/GlobalSettingsRecord.h"

#include <gtest/gtest.h>

namespace
{
namespace gsr = Quorvane::Nimbrel::Settings;

// Measured before: "safetyOutputClampEnabled": "zz" turned the output clamp off without a word,
// and a graph with +144 dB of gain peaked far above full scale through the installed plug-in.
TEST (GlobalSettingsText, AValueOfTheWrongKindKeepsTheDefaultAndIsNamed)
{
    struct Case { const char* json; const char* key; };
    const Case cases[] {
        { R"({"safetyOutputClampEnabled": "zz"})", "safetyOutputClampEnabled" },
        { R"({"safetyOutputClampEnabled": "0"})", "safetyOutputClampEnabled" },
        { R"({"safetyOutputClampEnabled": "off"})", "safetyOutputClampEnabled" },
        { R"({"safetyOutputClampEnabled": ""})", "safetyOutputClampEnabled" },
        { R"({"safetyOutputClampEnabled": 0})", "safetyOutputClampEnabled" },
        { R"({"safetyOutputClampEnabled": [false]})", "safetyOutputClampEnabled" },
        { R"({"useCatenaryCables": "true"})", "useCatenaryCables" },
        { R"({"inputChannels": "4"})", "inputChannels" },
        { R"({"fineTuningFactor": true})", "fineTuningFactor" },
        { R"({"cableActivityColour": "red"})", "cableActivityColour" },
        { R"({"velurinModeEnabled": "yes"})", "velurinModeEnabled" },
        { R"({"frontPanelVisualStyle": 2})", "frontPanelVisualStyle" },
        { R"({"customFolderLocation": {"path": "/x"}})", "customFolderLocation" },
        { R"({"delayMemoryBudgetMiB": "64"})", "delayMemoryBudgetMiB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto read = gsr::readGlobalSettingsText (c.json);
        EXPECT_EQ (read.settings, gsr::GlobalSettings {}) << "every default kept";
        EXPECT_EQ (read.mistypedKeys, juce::StringArray { c.key });
        EXPECT_TRUE (read.problem.isEmpty()) << "the rest of the file is used";
    }

    // The right kinds still read, and a value of the wrong kind leaves the other keys alone.
    const auto read = gsr::readGlobalSettingsText (
        R"({"safetyOutputClampEnabled": false, "useCatenaryCables": "no", "inputChannels": 4, "showCableActivity": null,
            "frontPanelVisualStyle": "flatter", "fineTuningFactor": 0.5})");
    EXPECT_FALSE (read.settings.safetyOutputClampEnabled);
    EXPECT_FALSE (read.settings.useCatenaryCables);
    EXPECT_EQ (read.settings.inputChannels, 4);
    EXPECT_TRUE (read.settings.showCableActivity) << "null counts as absent";
    EXPECT_EQ (read.settings.frontPanelVisualStyle, gsr::FrontPanelVisualStyle::flatter);
    EXPECT_FLOAT_EQ (read.settings.fineTuningFactor, 0.5f);
    EXPECT_EQ (read.mistypedKeys, juce::StringArray { "useCatenaryCables" });
}
} // namespace
