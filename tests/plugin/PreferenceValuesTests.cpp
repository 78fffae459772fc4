// The Settings dialog's values: their defaults are the settings file's, sanitising follows the
// file's rules, and reading an edited dialog takes each field by its key with the current
// values as fallback.

#include "ui/components/GraphDialogModel.h"
#include "ui/editor/PreferenceValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{

namespace editor = Quorvane::Nimbrel::Plugin;
namespace settings = Quorvane::Nimbrel::Settings;
namespace nui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Serialization::GraphRateSettings;

// std::clamp hands a NaN back unchanged, because comparisons with NaN are false, so the table
// below has NaN rows of its own. They expect a fixed fallback instead of a bound: fine tuning
// turns NaN into 0.1, but 5 into its upper bound 1.0.
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

// Compares a default-constructed record with one read from default-constructed settings, so a
// default changed on one side alone fails here. The second half stores an edited copy and reads it
// back.
TEST (PreferenceValues, AFreshRecordHoldsTheSettingsFileDefaults)
{
    const editor::PreferenceValues fresh;
    EXPECT_EQ (fresh, editor::preferenceValuesFrom (settings::GlobalSettings {}, GraphRateSettings {}));
    EXPECT_TRUE (fresh.useGpuGraphRenderer);
    EXPECT_TRUE (fresh.linearKnobDrag);
    EXPECT_FALSE (fresh.cableActivityColour.has_value());

    // Writing back keeps what the preferences do not hold.
    settings::GlobalSettings stored;
    // Set before the store and checked after it: storePreferenceValues updates the record it is
    // given in place, so a field outside the preferences must come out as it went in.
    stored.version = 3;
    GraphRateSettings rates;
    auto changed = fresh;
    changed.safetyOutputClamp = false;
    changed.catenaryEdges = true;
    // The divider is stored in GraphRateSettings and the other edits in GlobalSettings, so this
    // line shows that one store call writes to both targets.
    changed.modulationResolutionDivider = 16;
    changed.customFolderLocation = "/tmp/patches";
    editor::storePreferenceValues (changed, stored, rates);
    EXPECT_EQ (stored.version, 3);
    EXPECT_FALSE (stored.safetyOutputClampEnabled);
    EXPECT_TRUE (stored.useCatenaryCables);
    EXPECT_EQ (rates.modulationResolutionDivider, 16);
    // The whole-record comparison also covers the folder location, which has no check of its own
    // above.
    EXPECT_EQ (editor::preferenceValuesFrom (stored, rates), changed);
}

// Table-driven: a row spoils one field of a new record, sanitises it and tests the result. To
// cover a new rule, add a row.
TEST (PreferenceValues, SanitisingSnapsEveryNumberIntoItsAllowedValues)
{
    struct Case
    {
        const char* name;
        std::function<void (editor::PreferenceValues&)> set;
        // A predicate instead of an expected value, because the fields differ in type: int, float
        // and optional colour share one table this way.
        std::function<bool (const editor::PreferenceValues&)> holds;
    };

    // Two kinds of rule meet here. Channel counts and dividers come from a fixed set, and a misfit
    // goes to a set value: a divider of 32 becomes 4, although 16 is allowed and nearer. Ranges go
    // to the nearest bound: pulses mode 7 becomes 2, grid mode -1 becomes 0. For the cable colour,
    // alpha is ignored when comparing with the built-in colour, which is stored as no value;
    // another colour is made opaque, so 0x00123456 becomes 0xFF123456.
    const Case cases[] = {
        { "3 channels", [] (auto& v) { v.inputChannels = 3; }, [] (auto& v) { return v.inputChannels == 2; } },
        { "32 channels", [] (auto& v) { v.outputChannels = 32; }, [] (auto& v) { return v.outputChannels == 32; } },
        { "-4 channels", [] (auto& v) { v.outputChannels = -4; }, [] (auto& v) { return v.outputChannels == 2; } },
        { "divider 16", [] (auto& v) { v.automationResolutionDivider = 16; }, [] (auto& v) { return v.automationResolutionDivider == 16; } },
        { "divider 32", [] (auto& v) { v.modulationResolutionDivider = 32; }, [] (auto& v) { return v.modulationResolutionDivider == 4; } },
        { "fine tuning NaN", [] (auto& v) { v.fineTuningFactor = notANumber; }, [] (auto& v) { return v.fineTuningFactor == 0.1f; } },
        { "fine tuning 5", [] (auto& v) { v.fineTuningFactor = 5.0f; }, [] (auto& v) { return v.fineTuningFactor == 1.0f; } },
        { "fine tuning 0.001", [] (auto& v) { v.fineTuningFactor = 0.001f; }, [] (auto& v) { return v.fineTuningFactor == 0.01f; } },
        { "wheel 0.9", [] (auto& v) { v.knobWheelSensitivity = 0.9f; }, [] (auto& v) { return v.knobWheelSensitivity == 0.5f; } },
        { "notice NaN", [] (auto& v) { v.undoNotificationDurationSeconds = notANumber; }, [] (auto& v) { return v.undoNotificationDurationSeconds == 3.6f; } },
        { "notice scale 9", [] (auto& v) { v.undoNotificationScale = 9.0f; }, [] (auto& v) { return v.undoNotificationScale == 2.0f; } },
        { "decay NaN", [] (auto& v) { v.cableActivityDecay = notANumber; }, [] (auto& v) { return v.cableActivityDecay == 0.94f; } },
        { "intensity 300", [] (auto& v) { v.cableActivityIntensity = 300.0f; }, [] (auto& v) { return v.cableActivityIntensity == 100.0f; } },
        { "pan speed NaN", [] (auto& v) { v.trackpadPanSpeed = notANumber; }, [] (auto& v) { return v.trackpadPanSpeed == 10.0f; } },
        { "pan speed 0", [] (auto& v) { v.trackpadPanSpeed = 0.0f; }, [] (auto& v) { return v.trackpadPanSpeed == 1.0f; } },
        { "grid mode -1", [] (auto& v) { v.relativityGridMode = -1; }, [] (auto& v) { return v.relativityGridMode == 0; } },
        { "pulses mode 7", [] (auto& v) { v.velurinMode = 7; }, [] (auto& v) { return v.velurinMode == 2; } },
        { "grid strength NaN", [] (auto& v) { v.relativityGridStrength = notANumber; }, [] (auto& v) { return v.relativityGridStrength == 0.6f; } },
        { "visibility -0.5", [] (auto& v) { v.relativityGridVisibility = -0.5f; }, [] (auto& v) { return v.relativityGridVisibility == 0.0f; } },
        { "visibility NaN", [] (auto& v) { v.relativityGridVisibility = notANumber; }, [] (auto& v) { return v.relativityGridVisibility == 0.0f; } },
        { "visibility 3", [] (auto& v) { v.relativityGridVisibility = 3.0f; }, [] (auto& v) { return v.relativityGridVisibility == 1.0f; } },
        { "built-in colour, faint", [] (auto& v) { v.cableActivityColour = 0x10FF483Cu; }, [] (auto& v) { return ! v.cableActivityColour.has_value(); } },
        { "built-in colour, clear", [] (auto& v) { v.cableActivityColour = 0x00FF483Cu; }, [] (auto& v) { return ! v.cableActivityColour.has_value(); } },
        { "built-in colour, opaque", [] (auto& v) { v.cableActivityColour = 0xFFFF483Cu; }, [] (auto& v) { return ! v.cableActivityColour.has_value(); } },
        { "transparent colour", [] (auto& v) { v.cableActivityColour = 0x00123456u; }, [] (auto& v) { return v.cableActivityColour == 0xFF123456u; } },
    };

    for (const auto& c : cases)
    {
        // A new record per row keeps one case's bad value out of the next.
        editor::PreferenceValues values;
        values.catenaryEdgesAvailable = true;
        // The default is true, so a sanitise that reset the record to its defaults would be caught
        // by the last check of the loop.
        values.useGpuGraphRenderer = false;
        c.set (values);
        values.sanitise();
        EXPECT_TRUE (c.holds (values)) << c.name;
        EXPECT_TRUE (values.catenaryEdgesAvailable) << c.name;
        EXPECT_FALSE (values.useGpuGraphRenderer) << c.name;
    }
}

// Sets kind and key and leaves the rest at the field's defaults, which stands for a control the
// user has not touched.
nui::GraphDialogField preferenceField (int kind, std::string key)
{
    nui::GraphDialogField field;
    field.kind = kind;
    field.key = std::move (key);
    return field;
}

// Covers a key the dialog lacks, a choice that means nothing, and values that have to be sanitised
// after reading.
TEST (PreferenceValues, TheDialogIsReadByKeyOverTheCurrentValues)
{
    editor::PreferenceValues current;
    // Differs from the 0 expected below, so a reader that fell back to the current value for an
    // empty selection would be noticed.
    current.velurinMode = 2;
    current.frontPanelVisualStyle = settings::FrontPanelVisualStyle::flatter;
    current.catenaryEdgesAvailable = true;

    nui::GraphDialogModel empty;
    // With no fields to read, the fallback supplies the whole record, and the sanitising rules
    // must leave that record as it is.
    EXPECT_EQ (editor::readPreferencesFromDialog (empty, current), current);

    using Kind = nui::GraphDialogFieldKind;
    // Fields are found by key, but the last check reaches the style field by position, so it has
    // to stay fourth in the list.
    nui::GraphDialogSection section;
    auto channels = preferenceField (Kind::comboBox, "inputChannels");
    channels.selectedId = 3;   // not a channel count a side may have
    auto grid = preferenceField (Kind::comboBox, "relativityGridMode");
    // The mode is one below the id: 2 is read as mode 1.
    grid.selectedId = 2;       // Gravity
    auto pulses = preferenceField (Kind::comboBox, "velurinMode");   // nothing selected: Off
    auto style = preferenceField (Kind::comboBox, "frontPanelVisualStyle");
    style.selectedId = 7;      // no such style: the current one stays
    // Left untouched, a toggle still counts as an answer: it is read as off and does not fall back
    // to the current value.
    auto clamp = preferenceField (Kind::toggle, "safetyOutputClamp");
    auto fine = preferenceField (Kind::slider, "fineTuningFactor");
    // Below the lower bound, so it is read as 0.01, the same result as in the sanitising table.
    fine.value = 0.001;
    auto colour = preferenceField (Kind::colour, "cableActivityColour");
    // Half-transparent on purpose: the colour part 204060 is kept and alpha goes from 80 to FF.
    colour.colour = juce::Colour (0x80204060u);
    auto folder = preferenceField (Kind::text, "customFolderLocation");
    folder.text = "/music/patches";
    section.fields = { channels, grid, pulses, style, clamp, fine, colour, folder };

    nui::GraphDialogModel edited;
    // The section is copied into the model, so later edits must go through edited, not through
    // section or the field variables.
    edited.sections = { section };
    const auto read = editor::readPreferencesFromDialog (edited, current);

    EXPECT_EQ (read.inputChannels, 2);
    EXPECT_EQ (read.relativityGridMode, 1);
    EXPECT_EQ (read.velurinMode, 0);
    EXPECT_EQ (read.frontPanelVisualStyle, settings::FrontPanelVisualStyle::flatter);
    EXPECT_FALSE (read.safetyOutputClamp);
    EXPECT_EQ (read.fineTuningFactor, 0.01f);
    EXPECT_EQ (read.cableActivityColour, 0xFF204060u);
    EXPECT_EQ (read.customFolderLocation, "/music/patches");
    EXPECT_EQ (read.useGpuGraphRenderer, current.useGpuGraphRenderer);   // not offered by the dialog
    EXPECT_TRUE (read.catenaryEdgesAvailable);

    // Index 3 is the style field. A known id replaces flatter, which shows that the current style
    // was kept above because id 7 matched nothing.
    edited.sections[0].fields[3].selectedId = 1;
    EXPECT_EQ (editor::readPreferencesFromDialog (edited, current).frontPanelVisualStyle, settings::FrontPanelVisualStyle::meaty);
}

} // namespace
