/*
 * Turns settings text into a settings record and back, holding every numeric field to its range in
 * both directions. Reading parses the text, copies each key of the right kind over the record's
 * starting values, then sanitises; a text that cannot be parsed or is not an object returns early
 * with a problem message. Writing sanitises a copy and builds a JSON object from the same key
 * constants. Sanitising has to follow reading, because the float conversion marks unusable numbers
 * with NaN and relies on that later step to replace them.
 */
#include "documents/GlobalSettingsRecord.h"

#include "documents/JsonText.h"
#include "documents/ParameterState.h"
#include "processors/files/GuardedJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::Settings
{

namespace
{
    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    // The fallback goes in before the clamp, because std::clamp lets NaN through: its comparisons
    // are all false. Infinity therefore also gives the fallback and not the upper limit. With
    // fallback 0.1 and range 0.01..1, the value 5 gives 1, while NaN and infinity give 0.1.
    float clampedFinite (float value, float fallback, float low, float high) noexcept
    {
        return std::clamp (finiteOr (value, fallback), low, high);
    }

    // Reader and writer share these keys, so changing one makes the value in an existing file go
    // unread. `idVelurinEnabled` is only read; the writer stores the mode number instead.
    const juce::Identifier idVersion { "version" }, idInputChannels { "inputChannels" },
        idOutputChannels { "outputChannels" }, idGpu { "useGpuGraphRenderer" }, idCatenary { "useCatenaryCables" },
        idAnimation { "useAnimationSequence" }, idLinearDrag { "useLinearKnobDrag" },
        idFineTuning { "fineTuningFactor" }, idWheel { "knobWheelSensitivity" },
        idUndoDuration { "undoNotificationDurationSeconds" }, idUndoScale { "undoNotificationScale" },
        idAutoFit { "autoFitFrontPanelEditor" }, idClamp { "safetyOutputClampEnabled" },
        idShowActivity { "showCableActivity" }, idDecay { "cableActivityDecay" },
        idIntensity { "cableActivityIntensity" }, idColour { "cableActivityColour" },
        idPanSpeed { "trackpadPanSpeed" }, idGridMode { "relativityGridMode" },
        idGridStrength { "relativityGridStrength" }, idGridVisibility { "relativityGridVisibility" },
        idVelurinMode { "velurinMode" }, idVelurinEnabled { "velurinModeEnabled" },
        idStyle { "frontPanelVisualStyle" }, idFolder { "customFolderLocation" },
        idDelayMemory { "delayMemoryBudgetMiB" };

    // A document's number as a float; out-of-range and non-finite numbers read as NaN, which the
    // sanitising replaces by the field's default (a plain cast of such a double is undefined).
    float varToSettingsFloat (const juce::var& value)
    {
        const auto number = static_cast<double> (value);
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

        // The range test must come before the cast. 1e39 is a finite double but exceeds the
        // largest float, about 3.4e38, so it becomes NaN here.
        if (! std::isfinite (number) || std::abs (number) > largest)
            return std::numeric_limits<float>::quiet_NaN();

        return static_cast<float> (number);
    }

    // The low 32 bits of an integral colour word; a fractional, huge or non-numeric value gives 0.
    std::uint32_t varToColourWord (const juce::var& value)
    {
        // The mask makes signed and unsigned spellings of a colour agree: -11224577 and 4283742719
        // both give 0xFF54B9FF.
        if (value.isInt() || value.isInt64() || value.isBool())
            return static_cast<std::uint32_t> (static_cast<juce::int64> (value) & 0xffffffff);

        const auto number = static_cast<double> (value);

        // The bound lies just under 2^63, about 9.22e18, so the cast to int64 below stays defined.
        if (! std::isfinite (number) || std::abs (number) >= 9.0e18)
            return 0;

        return static_cast<std::uint32_t> (static_cast<juce::int64> (number) & 0xffffffff);
    }

    // Booleans are left out on purpose: `true` under a numeric key is reported as mistyped and
    // does not become 1.
    bool isJsonNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    // Reads one key when present and not void, and only from a value of the kind the key holds:
    // anything else (the text "off" where a switch belongs) keeps the field as it was and is
    // named in `mistyped`, so that a stray text can never turn a safety off unnoticed.
    class SettingsObjectReader
    {
    public:
        // Both arguments are kept as references, so the JSON object and the list must outlive the
        // reader.
        SettingsObjectReader (const juce::DynamicObject& objectToRead, juce::StringArray& mistypedKeys)
            : object (objectToRead), mistyped (mistypedKeys) {}

        template <typename IsRightKind, typename Convert>
        void read (const juce::Identifier& key, IsRightKind&& isRightKind, Convert&& convert)
        {
            // An absent or void key is no mistake: the field keeps its value and nothing is added
            // to `mistyped`.
            if (! object.hasProperty (key) || object.getProperty (key).isVoid())
                return;
            if (const auto& value = object.getProperty (key); isRightKind (value))
                convert (value);
            else
                mistyped.add (key.toString());
        }

        // Only a real boolean counts. The number 0 or 1 under a switch key leaves the field alone
        // and lists the key.
        void readBool (const juce::Identifier& key, bool& field)
        {
            read (key, [] (const juce::var& v) { return v.isBool(); }, [&field] (const juce::var& v) { field = static_cast<bool> (v); });
        }

        void readInt (const juce::Identifier& key, std::int32_t& field)
        {
            read (key, isJsonNumber, [&field] (const juce::var& v) { field = Serialization::varToInt32 (v); });
        }

        // A number too large for a float still counts as the right kind: the field becomes NaN and
        // the key is not listed. A fine tuning factor of 1e300 thus ends as 0.1 after sanitising.
        void readFloat (const juce::Identifier& key, float& field)
        {
            read (key, isJsonNumber, [&field] (const juce::var& v) { field = varToSettingsFloat (v); });
        }

        void readText (const juce::Identifier& key, juce::String& field)
        {
            read (key, [] (const juce::var& v) { return v.isString(); }, [&field] (const juce::var& v) { field = v.toString(); });
        }

        [[nodiscard]] const juce::DynamicObject& source() const noexcept { return object; }

    private:
        const juce::DynamicObject& object;
        juce::StringArray& mistyped;
    };

    // Compares against the names the writer uses, ignoring case, so "FLATTER" is found. An unknown
    // name gives flat.
    FrontPanelVisualStyle styleFromName (const juce::String& name)
    {
        for (auto style : { FrontPanelVisualStyle::meaty, FrontPanelVisualStyle::flat, FrontPanelVisualStyle::flatter })
            if (name.equalsIgnoreCase (frontPanelVisualStyleName (style)))
                return style;

        return FrontPanelVisualStyle::flat;
    }

    // Fields whose keys are missing mostly keep what `s` held on entry, so the caller passes a
    // record with its defaults. Values are stored as read, possibly out of range or NaN, until
    // sanitiseGlobalSettings runs.
    void readObject (SettingsObjectReader& r, GlobalSettings& s)
    {
        r.readInt (idVersion, s.version);
        r.readInt (idInputChannels, s.inputChannels);
        r.readInt (idOutputChannels, s.outputChannels);
        r.readBool (idGpu, s.useGpuGraphRenderer);
        r.readBool (idCatenary, s.useCatenaryCables);
        r.readBool (idAnimation, s.useAnimationSequence);
        r.readBool (idLinearDrag, s.useLinearKnobDrag);
        r.readFloat (idFineTuning, s.fineTuningFactor);
        r.readFloat (idWheel, s.knobWheelSensitivity);
        r.readFloat (idUndoDuration, s.undoNotificationDurationSeconds);
        r.readFloat (idUndoScale, s.undoNotificationScale);
        r.readBool (idAutoFit, s.autoFitFrontPanelEditor);
        r.readBool (idClamp, s.safetyOutputClampEnabled);
        r.readBool (idShowActivity, s.showCableActivity);
        r.readFloat (idDecay, s.cableActivityDecay);
        r.readFloat (idIntensity, s.cableActivityIntensity);
        // The flag is set together with the colour, since the number alone cannot tell a chosen
        // colour from none. Sanitising may clear it again.
        r.read (idColour, isJsonNumber, [&s] (const juce::var& v)
        {
            s.cableActivityColour = varToColourWord (v);
            s.hasCableActivityColour = true;
        });
        r.readFloat (idPanSpeed, s.trackpadPanSpeed);
        r.readInt (idGridMode, s.relativityGridMode);
        r.readFloat (idGridStrength, s.relativityGridStrength);
        r.readFloat (idGridVisibility, s.relativityGridVisibility);

        // The mode key wins by mere presence: even when its value is void or mistyped, the switch
        // is not consulted. Without it the switch gives mode 1 or 0, and with neither key the mode
        // becomes 0 whatever it was before. Mode 2 can come only from the mode key.
        if (r.source().hasProperty (idVelurinMode))
        {
            r.readInt (idVelurinMode, s.velurinMode);
        }
        else
        {
            bool velurinEnabled = false;
            r.readBool (idVelurinEnabled, velurinEnabled);
            s.velurinMode = velurinEnabled ? 1 : 0;
        }

        // Starting from the current style's name lets a missing or mistyped key convert back to
        // the same style. A text that names no style is not reported as mistyped; it selects flat.
        auto styleName = frontPanelVisualStyleName (s.frontPanelVisualStyle);
        r.readText (idStyle, styleName);
        s.frontPanelVisualStyle = styleFromName (styleName);

        juce::String folder (s.customFolderLocation);
        r.readText (idFolder, folder);
        s.customFolderLocation = folder.toStdString();
        r.readInt (idDelayMemory, s.delayMemoryBudgetMiB);
    }
} // namespace

// The permitted counts have gaps, so the caller replaces a bad count instead of clamping it: 3 and
// 64 both become 2.
bool isAllowedChannelCount (std::int32_t count) noexcept
{
    switch (count)
    {
        case 1: case 2: case 4: case 6: case 8: case 16: case 32: return true;
        default: return false;
    }
}

// These names are stored in the file and matched again by styleFromName, so a changed name would
// make existing files read as flat.
juce::String frontPanelVisualStyleName (FrontPanelVisualStyle style)
{
    switch (style)
    {
        case FrontPanelVisualStyle::meaty: return "Meaty";
        case FrontPanelVisualStyle::flatter: return "Flatter";
        case FrontPanelVisualStyle::flat: break;
    }

    return "Flat";
}

float heldFineTuningFactor (float value) noexcept { return clampedFinite (value, 0.1f, 0.01f, 1.0f); }

float heldKnobWheelSensitivity (float value) noexcept { return clampedFinite (value, 0.1f, 0.01f, 0.5f); }

// Run after reading and before writing. A second pass changes nothing, so a record that has been
// through it can be passed again.
void sanitiseGlobalSettings (GlobalSettings& s)
{
    // The number read from the file does not survive: the record carries the current version from
    // here on.
    s.version = GlobalSettings::currentVersion;

    if (! isAllowedChannelCount (s.inputChannels))
        s.inputChannels = 2;
    if (! isAllowedChannelCount (s.outputChannels))
        s.outputChannels = 2;

    s.cableActivityDecay = clampedFinite (s.cableActivityDecay, 0.94f, 0.8f, 0.99f);
    s.cableActivityIntensity = clampedFinite (s.cableActivityIntensity, 100.0f, 0.0f, 100.0f);

    // The order of these three steps matters. Alpha is forced to opaque first, so words differing
    // only in alpha compare alike: 0x0012ABCD becomes 0xFF12ABCD. A colour equal to the built-in
    // one then clears the flag, and only after that is an unflagged colour zeroed. "No own colour"
    // thus has a single form, flag false and colour 0.
    if (s.hasCableActivityColour)
        s.cableActivityColour |= 0xff000000u;
    if (s.cableActivityColour == GlobalSettings::builtInCableActivityColour)
        s.hasCableActivityColour = false;
    if (! s.hasCableActivityColour)
        s.cableActivityColour = 0;

    // A NaN pan speed has no sensible clamp: it falls back to the default.
    s.trackpadPanSpeed = clampedFinite (s.trackpadPanSpeed, 10.0f, 1.0f, 500.0f);
    s.relativityGridMode = std::clamp (s.relativityGridMode, 0, 2);
    s.relativityGridStrength = clampedFinite (s.relativityGridStrength, 0.6f, 0.0f, 1.0f);
    // The finite test is needed because NaN would pass both the comparison and std::min. Infinity
    // gives 0 as well, not 1; -0.2 gives 0 and 1.5 gives 1.
    s.relativityGridVisibility = (! std::isfinite (s.relativityGridVisibility) || s.relativityGridVisibility < 0.0f)
                                     ? 0.0f
                                     : std::min (s.relativityGridVisibility, 1.0f);
    s.velurinMode = std::clamp (s.velurinMode, 0, 2);
    s.fineTuningFactor = heldFineTuningFactor (s.fineTuningFactor);
    s.knobWheelSensitivity = heldKnobWheelSensitivity (s.knobWheelSensitivity);
    s.undoNotificationDurationSeconds = clampedFinite (s.undoNotificationDurationSeconds, 3.6f, 0.5f, 10.0f);
    s.undoNotificationScale = clampedFinite (s.undoNotificationScale, 1.2f, 0.75f, 2.0f);
    s.delayMemoryBudgetMiB = std::clamp (s.delayMemoryBudgetMiB, GlobalSettings::lowestDelayMemoryBudgetMiB,
                                         GlobalSettings::highestDelayMemoryBudgetMiB);
}

// On failure the settings stay as constructed and `problem` holds the reason. Mistyped keys are no
// failure: they are listed while the other keys still take effect.
GlobalSettingsReadResult readGlobalSettingsText (std::string_view utf8)
{
    GlobalSettingsReadResult result;
    const auto parsed = Serialization::parseGuardedJson (utf8, maximumSettingsFileBytes);

    if (! parsed.isUsable())
    {
        result.problem = Serialization::describeGuardedJsonProblem (parsed.problem);
        return result;
    }

    // The pointer belongs to `parsed.value`, so `parsed` has to live until reading is done. It is
    // null when the text holds something else, such as an array or a plain number.
    auto* object = parsed.value.getDynamicObject();

    if (object == nullptr)
    {
        result.problem = "The file does not hold a settings object.";
        return result;
    }

    SettingsObjectReader reader (*object, result.mistypedKeys);
    readObject (reader, result.settings);
    sanitiseGlobalSettings (result.settings);
    return result;
}

// Works on a sanitised copy, so the caller's record is unchanged and may differ from what is
// written.
juce::String settingsToJsonText (const GlobalSettings& unsanitised)
{
    auto s = unsanitised;
    sanitiseGlobalSettings (s);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (idVersion, s.version);
    object->setProperty (idInputChannels, s.inputChannels);
    object->setProperty (idOutputChannels, s.outputChannels);
    object->setProperty (idGpu, s.useGpuGraphRenderer);
    object->setProperty (idCatenary, s.useCatenaryCables);
    object->setProperty (idAnimation, s.useAnimationSequence);
    object->setProperty (idLinearDrag, s.useLinearKnobDrag);
    object->setProperty (idFineTuning, s.fineTuningFactor);
    object->setProperty (idWheel, s.knobWheelSensitivity);
    object->setProperty (idUndoDuration, s.undoNotificationDurationSeconds);
    object->setProperty (idUndoScale, s.undoNotificationScale);
    object->setProperty (idAutoFit, s.autoFitFrontPanelEditor);
    object->setProperty (idClamp, s.safetyOutputClampEnabled);
    object->setProperty (idShowActivity, s.showCableActivity);
    object->setProperty (idDecay, s.cableActivityDecay);
    object->setProperty (idIntensity, s.cableActivityIntensity);
    // The key is left out when no own colour is set, which keeps the flag unset on the next read.
    // The cast to a 64-bit integer keeps an opaque colour positive, as 0xFF54B9FF does not fit a
    // signed 32-bit one.
    if (s.hasCableActivityColour)
        object->setProperty (idColour, static_cast<juce::int64> (s.cableActivityColour));
    object->setProperty (idPanSpeed, s.trackpadPanSpeed);
    object->setProperty (idGridMode, s.relativityGridMode);
    object->setProperty (idGridStrength, s.relativityGridStrength);
    object->setProperty (idGridVisibility, s.relativityGridVisibility);
    object->setProperty (idVelurinMode, s.velurinMode);
    object->setProperty (idStyle, frontPanelVisualStyleName (s.frontPanelVisualStyle));
    object->setProperty (idFolder, juce::String (s.customFolderLocation));
    object->setProperty (idDelayMemory, s.delayMemoryBudgetMiB);

    // The var takes over the object by reference count, so the unique_ptr must release it or it
    // would be deleted twice.
    const auto text = Serialization::writeJsonText (juce::var (object.release()), false);
    // Line ends are first reduced to "\n" and then widened; widening directly would turn an
    // existing "\r\n" into "\r\r\n".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace Quorvane::Nimbrel::Settings
