// The Settings dialog built from the preferences: title, buttons and size, the four sections and
// their fields, the choice lists, what only the canvas draws, and that reading the untouched
// dialog back gives the values it was built from.

#include "ui/editor/SettingsDialogModel.h"

#include <gtest/gtest.h>

namespace
{

namespace editor = Quorvane::Nimbrel::Plugin;
namespace nui = Quorvane::Nimbrel::UI;

// Keeps the order of the section, so comparing the result with a list checks which fields there
// are and also the order in which they stand.
std::vector<std::string> keysOf (const nui::GraphDialogSection& section)
{
    std::vector<std::string> keys;
    for (const auto& field : section.fields)
        keys.push_back (field.key);
    return keys;
}

TEST (SettingsDialogModel, HasTheTitleButtonsSizeAndSectionsOfTheSettings)
{
    const auto model = editor::buildSettingsDialogModel ({}, "0.9.0+abc123");
    EXPECT_EQ (model.title, "Settings    (Nimbrel version 0.9.0+abc123)");
    EXPECT_EQ (model.acceptText, "Save");
    EXPECT_EQ (model.cancelText, "Cancel");
    EXPECT_TRUE (model.showCancel);
    EXPECT_FALSE (model.dimBackground);
    EXPECT_EQ (model.width, 640);
    EXPECT_EQ (model.height, 920);

    // Fatal on a wrong count, because the lines below index the sections directly.
    ASSERT_EQ (model.sections.size(), 4u);
    EXPECT_EQ (model.sections[0].title, "Audio / DSP");
    EXPECT_EQ (model.sections[1].title, "Controls");
    EXPECT_EQ (model.sections[2].title, "Safety");
    EXPECT_EQ (model.sections[3].title, "UI");
    // An exact comparison: adding, renaming or moving a field in this section fails here until the
    // list is changed too.
    EXPECT_EQ (keysOf (model.sections[0]), (std::vector<std::string> { "inputChannels", "outputChannels", "automationResolutionDivider",
                                                                          "modulationResolutionDivider", "forceAudioRateModulationFromAudioInputs" }));
    EXPECT_EQ (keysOf (model.sections[1]),
               (std::vector<std::string> { "linearKnobDrag", "fineTuningFactor", "knobWheelSensitivity", "trackpadPanSpeed", "customFolderLocation" }));
    EXPECT_EQ (keysOf (model.sections[2]), (std::vector<std::string> { "safetyOutputClamp" }));
}

TEST (SettingsDialogModel, ChoicesListTheAllowedValuesAndTheCanvasDrawsItsOwnFields)
{
    editor::PreferenceValues values;
    values.inputChannels = 3;   // sanitised to stereo before the dialog shows it
    values.modulationResolutionDivider = 16;
    values.velurinMode = 2;
    const auto model = editor::buildSettingsDialogModel (values, "0.9.0+x");

    const auto* inputs = model.findField ("inputChannels");
    ASSERT_NE (inputs, nullptr);
    // The ids of this list are channel counts: 3 is not offered, so the dialog selects 2, and the
    // last of the seven choices has id 32.
    EXPECT_EQ (inputs->selectedId, 2);
    ASSERT_EQ (inputs->choices.size(), 7u);
    EXPECT_EQ (inputs->choices.front().text, "1 channel (mono)");
    EXPECT_EQ (inputs->choices.back().id, 32);

    const auto* divider = model.findField ("modulationResolutionDivider");
    ASSERT_NE (divider, nullptr);
    // Here the id is the divider itself, so 16 selects the entry shown as "1/16", the last in the
    // list.
    EXPECT_EQ (divider->selectedId, 16);
    EXPECT_EQ (divider->choices.front().text, "1/1 (audio rate)");
    EXPECT_EQ (divider->choices.back().text, "1/16");

    // This id is not the stored value: mode 2 is selected as id 3. Code that reads the field back
    // has to undo that shift.
    EXPECT_EQ (model.findField ("velurinMode")->selectedId, 3);
    EXPECT_EQ (model.findField ("frontPanelVisualStyle")->selectedId, 2);   // Flat
    // The index counts from zero while selectedId is an id, so choices[2] is not the selected
    // entry: the selected id 2 is Flat, and this one is Flatter.
    EXPECT_EQ (model.findField ("frontPanelVisualStyle")->choices[2].text, "Flatter");

    for (const auto* key : { "frontPanelVisualStyle", "cableActivityIntensity", "cableActivityColour" })
        EXPECT_TRUE (model.findField (key)->canvasOnly) << key;
    EXPECT_FALSE (model.findField ("cableActivityDecay")->canvasOnly);
    // An unset colour stays empty and the default travels beside it, so the dialog can tell "no
    // choice made" from a chosen colour that equals the default.
    EXPECT_EQ (model.findField ("cableActivityColour")->defaultColour, juce::Colour (0xFFFF483Cu));
    EXPECT_FALSE (model.findField ("cableActivityColour")->colour.has_value());

    // findField gives null for a field the dialog does not have. Both fields depend on an
    // availability flag, and neither flag has been set so far.
    EXPECT_EQ (model.findField ("catenaryEdges"), nullptr);
    EXPECT_EQ (model.findField ("useGpuGraphRenderer"), nullptr) << "no renderer switch where the canvas cannot run";
    values.catenaryEdgesAvailable = true;
    values.gpuRendererAvailable = true;
    values.useGpuGraphRenderer = false;   // what a window that opened with the components shows
    // The first model was built before the flags changed, so a second one is needed to see their
    // effect.
    const auto offered = editor::buildSettingsDialogModel (values, "0.9.0+x");
    EXPECT_NE (offered.findField ("catenaryEdges"), nullptr);
    // Fatal, unlike the check above it, because the next line dereferences the field.
    ASSERT_NE (offered.findField ("useGpuGraphRenderer"), nullptr);
    EXPECT_FALSE (offered.findField ("useGpuGraphRenderer")->toggle) << "off until chosen";
}

TEST (SettingsDialogModel, AnUntouchedDialogReadsBackTheValuesItShows)
{
    // Give a new preference a value other than its default here. One left at its default is equal
    // in both objects, and the comparison could not tell whether it was read from the dialog.
    editor::PreferenceValues values;
    values.catenaryEdgesAvailable = true;
    values.catenaryEdges = true;
    values.outputChannels = 8;
    values.automationResolutionDivider = 1;
    // 0.25 and 0.5 have exact binary forms, which suits the exact comparison at the end.
    values.fineTuningFactor = 0.25f;
    values.relativityGridMode = 2;
    values.relativityGridVisibility = 0.5f;
    values.cableActivityColour = 0xFF00FF00u;
    values.frontPanelVisualStyle = Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty;
    values.customFolderLocation = "/home/someone/patches";
    values.safetyOutputClamp = false;

    // Read back over other values, so that each one must come from the dialog.
    editor::PreferenceValues others;
    // Set on both sides, so that availability cannot be what makes the two objects differ.
    others.catenaryEdgesAvailable = true;
    EXPECT_EQ (editor::readPreferencesFromDialog (editor::buildSettingsDialogModel (values, "v"), others), values);
}

} // namespace
