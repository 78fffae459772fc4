/*
 * Splits the input into an in-phase and a quadrature part, shifts that pair in frequency once per
 * voice, passes each voice through its own modulated delay with feedback, and sums the voices to
 * mono or, panned, to stereo. Parameter changes are clamped and stored in atomics (the shared
 * targets and the voice items), which processSample reads. A reset wanted by a parameter change is
 * posted and carried out at the start of a later sample. The voice parameters must be declared and
 * bound before a change can reach a voice.
 */
#include "processors/pitch/FrequencyShiftChorusProcessor.h"

#include "engine/NodeNames.h"
#include "processors/pitch/FrequencyShifterProcessor.h"
#include "processors/pitch/SineCosineLanes.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    const std::string fsChorusVoicesGroup = "voices";

    constexpr float fsChorusHighestShiftHz = 12000.0f;
    constexpr float fsChorusHighestSpreadPercent = 400.0f;
    constexpr float fsChorusHighestModRateHz = 20.0f;
    constexpr float fsChorusHighestDelayMs = 100.0f;
    constexpr float fsChorusControlGlideSeconds = 0.008f;
    constexpr float fsChorusVoiceGlideSeconds = 0.006f;
    constexpr float fsChorusShortestDelayMs = 0.001f;      // at or below: the voice's delay glides to 0
    constexpr float fsChorusLongestDelaySamples = 19202.0f;
    constexpr float fsChorusFeedbackCap = 0.98f;           // keeps every voice's loop below lossless
    constexpr float fsChorusLineLimit = 8.0f;              // a saturating loop stops here
    constexpr float fsChorusSeedTolerance = 1.0e-4f;       // a voice value this near 0 counts as unset
    constexpr float fsChorusCentrePanGain = 0.70710677f;
    constexpr float fsChorusQuarterPi = 0.7853982f;

    // Rows: voices 1..16; columns: offset (Hz), delay (ms), feedback, pan.
    constexpr std::array<std::array<float, 4>, 16> fsChorusDefaultVoices {{
        { 0.35f, 4.0f, 0.18f, -0.78f },
        { -0.41f, 9.0f, 0.14f, 0.78f },
        { 0.81f, 14.0f, -0.12f, -0.34f },
        { -0.73f, 21.0f, -0.16f, 0.34f },
        { 1.35f, 6.0f, 0.12f, -1.0f },
        { -1.47f, 12.0f, -0.1f, 1.0f },
        { 2.5f, 18.0f, 0.09f, -0.58f },
        { -2.85f, 27.0f, -0.08f, 0.58f },
        { 4.8f, 3.0f, 0.08f, -0.92f },
        { -5.4f, 16.0f, -0.07f, 0.92f },
        { 7.2f, 24.0f, 0.06f, -0.18f },
        { -8.1f, 32.0f, -0.06f, 0.18f },
        { 11.0f, 5.0f, 0.05f, -0.66f },
        { -12.7f, 11.0f, -0.05f, 0.66f },
        { 19.0f, 20.0f, 0.04f, -0.44f },
        { -23.0f, 35.0f, -0.04f, 0.44f },
    }};

    struct FsChorusItemDeclaration
    {
        const char* key;
        const char* stem;
        const char* unit;
        float minimum;
        float maximum;
    };

    // The order is that of the columns of fsChorusDefaultVoices and of the item index used
    // throughout, where index 1 is the delay. A row moved here alone would tie a parameter to
    // another item's value.
    constexpr std::array<FsChorusItemDeclaration, 4> fsChorusItemDeclarations {{
        { "offset", "shift", "Hz", -fsChorusHighestShiftHz, fsChorusHighestShiftHz },
        { "delayamt", "delayamt", "ms", 0.0f, fsChorusHighestDelayMs },
        { "g", "g", "", -1.0f, 1.0f },
        { "pan", "pan", "", -1.0f, 1.0f },
    }};

    struct FsChorusControlDeclaration
    {
        const char* key;
        const char* name;
        const char* unit;
        float minimum;
        float maximum;
        float fallback;   // what a non-finite value counts as
    };

    // The order must match ControlValues as targetControls fills it, the defaults in
    // declarePinsAndParameters, the fields in storeSharedSetting and the values in clone. They are
    // tied together by index alone, so a new control takes the same place in each.
    constexpr std::array<FsChorusControlDeclaration, 6> fsChorusControlDeclarations {{
        { "shift", "Shift", "Hz", -fsChorusHighestShiftHz, fsChorusHighestShiftHz, 0.0f },
        { "spread", "Spread", "%", 0.0f, fsChorusHighestSpreadPercent, 100.0f },
        { "modrate", "Mod Rate", "Hz", 0.0f, fsChorusHighestModRateHz, 0.23f },
        { "moddepth", "Mod Depth", "Hz", 0.0f, fsChorusHighestShiftHz, 0.55f },
        { "delaymodrate", "Delay Mod Rate", "Hz", 0.0f, fsChorusHighestModRateHz, 0.31f },
        { "delaymoddepth", "Delay Mod Depth", "ms", 0.0f, fsChorusHighestDelayMs, 2.5f },
    }};

    // The finite test comes first because std::clamp hands a NaN back unchanged. An infinite value
    // also becomes the fallback, not the nearer limit: an infinite spread counts as 100, not 400.
    float fsChorusClampControl (std::size_t index, float value) noexcept
    {
        const auto& declaration = fsChorusControlDeclarations[index];
        return std::clamp (std::isfinite (value) ? value : declaration.fallback, declaration.minimum, declaration.maximum);
    }

    // The voice values as the processing takes them: non-finite as 0, a negative delay as 0.
    float fsChorusClampVoiceItem (std::size_t item, float value) noexcept
    {
        const auto finite = finiteOrZero (value);

        if (item == 1)
            return finite > 0.0f ? std::min (finite, fsChorusHighestDelayMs) : 0.0f;

        const auto& declaration = fsChorusItemDeclarations[item];
        return std::clamp (finite, declaration.minimum, declaration.maximum);
    }

    std::int32_t fsChorusQualityOf (const Loomwork::Parameter& parameter) noexcept
    {
        return parameter.intValue.load() == 1 ? 1 : 0;
    }

    // The oscillators' sines and cosines are taken four voices at a time (unused lanes hold angle 0).
    constexpr std::int32_t fsChorusLanes = 4;

    // The equal-power pan law: (left, right) gains for a pan of -1 (left) .. 1 (right).
    std::pair<float, float> fsChorusPanGains (float pan) noexcept
    {
        // A NaN would pass both bounds below and come out as NaN gains. An infinite pan is centred
        // as well.
        if (! std::isfinite (pan))
            return { fsChorusCentrePanGain, fsChorusCentrePanGain };
        if (pan < -1.0f)
            return { 1.0f, 0.0f };

        // Maps -1..1 onto a quarter circle, so that the squares of the two gains add up to 1
        // wherever the voice sits. A pan of -0.78 gives 0.22 x 0.7854 = 0.173 rad, hence about
        // 0.985 left and 0.172 right.
        const auto theta = (std::min (pan, 1.0f) + 1.0f) * fsChorusQuarterPi;
        return { std::cos (theta), std::sin (theta) };
    }
} // namespace

//==============================================================================
template <bool isStereo>
BasicFrequencyShiftChorusProcessor<isStereo>::BasicFrequencyShiftChorusProcessor (Loomwork::Graph* owner)
    : NodeProcessor (owner), hilbertTable (classHilbertTable())
{
    // Every voice gets its defaults, in use or not. This goes ahead of the reset, which starts
    // each smoothed delay from the voice's delay value.
    for (std::int32_t voice = 0; voice < maximumVoices; ++voice)
        for (std::size_t item = 0; item < voiceItemCount; ++item)
            voiceItems[static_cast<std::size_t> (voice)][item].value.set (defaultVoiceValue (static_cast<VoiceItem> (item), voice));

    resetChorusVoices (true);
}

template <bool isStereo>
const HilbertFirTable& BasicFrequencyShiftChorusProcessor<isStereo>::classHilbertTable() noexcept
{
    static const HilbertFirTable table = computeHilbertFirTable();
    return table;
}

namespace
{
    // Both class-wide tables are made during static initialisation, before any module exists,
    // so that no module's first sample waits for one.
    [[maybe_unused]] const auto& fsChorusMonoTable = FrequencyShiftChorusProcessor::classHilbertTable();
    [[maybe_unused]] const auto& fsChorusStereoTable = StereoFrequencyShiftChorusProcessor::classHilbertTable();
} // namespace

template <bool isStereo>
float BasicFrequencyShiftChorusProcessor<isStereo>::defaultVoiceValue (VoiceItem item, std::int32_t voice) noexcept
{
    const auto row = static_cast<std::size_t> (std::clamp (voice, 0, maximumVoices - 1));
    return fsChorusDefaultVoices[row][static_cast<std::size_t> (item)];
}

// Spreads the voices' LFO rates over 0.61 to 2.17 times the set rate in steps of 0.13. Voice 0
// gets 0.61; voice 1 gets 37 % 13 = 11, so 2.04; voice 2 gets 74 % 13 = 9, so 1.78. The pattern
// repeats after 13 voices: voice 13 runs at voice 0's rate and differs from it by its LFO offset.
template <bool isStereo>
float BasicFrequencyShiftChorusProcessor<isStereo>::shiftLfoRateFactor (std::int32_t voice) noexcept
{
    return static_cast<float> ((37 * voice) % 13) * 0.13f + 0.61f;
}

// The same scheme with 11 steps, from 0.73 to 1.83: voice 0 gets 5 x 0.11 + 0.73 = 1.28, and voice
// 1, with 34 % 11 = 1, gets 0.84.
template <bool isStereo>
float BasicFrequencyShiftChorusProcessor<isStereo>::delayLfoRateFactor (std::int32_t voice) noexcept
{
    return static_cast<float> ((5 + 29 * voice) % 11) * 0.11f + 0.73f;
}

template <bool isStereo>
std::string BasicFrequencyShiftChorusProcessor<isStereo>::displayName() const
{
    return isStereo ? "StereoFreqShiftChorus" : "FreqShiftChorus";
}

template <bool isStereo>
std::string BasicFrequencyShiftChorusProcessor<isStereo>::shortName() const { return displayName(); }

template <bool isStereo>
std::string BasicFrequencyShiftChorusProcessor<isStereo>::typeName() const { return std::string (registeredTypeName); }

template <bool isStereo>
float BasicFrequencyShiftChorusProcessor<isStereo>::voiceValue (VoiceItem item, std::int32_t voice) const noexcept
{
    if (voice < 0 || voice >= maximumVoices || static_cast<std::size_t> (item) >= voiceItemCount)
        return 0.0f;
    return voiceItems[static_cast<std::size_t> (voice)][item].value.get();
}

template <bool isStereo>
typename BasicFrequencyShiftChorusProcessor<isStereo>::ControlValues BasicFrequencyShiftChorusProcessor<isStereo>::targetControls() const noexcept
{
    return { targets.shiftHz.get(), targets.spreadPercent.get(), targets.modRateHz.get(),
             targets.modDepthHz.get(), targets.delayModRateHz.get(), targets.delayModDepthMs.get() };
}

template <bool isStereo>
float BasicFrequencyShiftChorusProcessor<isStereo>::largestDelayLineMagnitude (std::int32_t voice) const noexcept
{
    float largest = 0.0f;
    for (const auto sample : voices[static_cast<std::size_t> (voice)].delayLine)
        largest = std::max (largest, std::abs (sample));
    return largest;
}

//==============================================================================
// Declaration and binding (message thread)

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::createPins() {}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::createParameters() {}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::declarePinsAndParameters()
{
    using Loomwork::PinSide;
    constexpr std::int32_t outputCount = isStereo ? 2 : 1;

    audioGroup = addPinGroup (PinSide::input, "audio", "Audio", false, PinKind::audio, true, 1, 1);
    controlsGroup = addPinGroup (PinSide::input, "controls", "Controls", false, PinKind::parameter, true, 0, -1);
    voiceControlsGroup = addPinGroup (PinSide::input, "voiceControls", "Voice Controls", false, PinKind::parameter, true, 0, -1);
    outputsGroup = addPinGroup (PinSide::output, "outputs", "Outputs", false, PinKind::audio, true, outputCount, outputCount);

    addPin (Loomwork::PinDirection::input, audioGroup, PinKind::audio, {}, {});
    for (std::int32_t i = 0; i < outputCount; ++i)
        addPin (Loomwork::PinDirection::output, outputsGroup, PinKind::audio, {}, {});

    Loomwork::ParameterDescriptor qualityDescriptor;
    qualityDescriptor.key = "quality";
    qualityDescriptor.displayName = "Quality";
    qualityDescriptor.type = Loomwork::ParameterType::choiceValue;
    qualityDescriptor.options = { { cleanQuality, "Clean" }, { fastQuality, "Fast" } };
    qualityDescriptor.intDefault = qualitySetting.get();
    qualityDescriptor.choiceTypeName = "FrequencyShiftChorusQuality";
    qualityParameter = addGroupedParameter (std::move (qualityDescriptor), controlsGroup);

    const auto current = targetControls();
    const std::array<float, 6> defaults { current.shiftHz, current.spreadPercent, current.modRateHz,
                                          current.modDepthHz, current.delayModRateHz, current.delayModDepthMs };

    for (std::size_t i = 0; i < fsChorusControlDeclarations.size(); ++i)
    {
        const auto& declaration = fsChorusControlDeclarations[i];
        Loomwork::ParameterDescriptor descriptor;
        descriptor.key = declaration.key;
        descriptor.displayName = declaration.name;
        descriptor.unit = declaration.unit;
        descriptor.floatMinimum = declaration.minimum;
        descriptor.floatMaximum = declaration.maximum;
        descriptor.floatDefault = defaults[i];
        controlParameters[i] = addGroupedParameter (std::move (descriptor), controlsGroup);
    }

    Loomwork::VariableGroupDescriptor group;
    group.name = fsChorusVoicesGroup;
    group.displayName = "Voices";
    group.instancePrefix = "v";
    group.minimum = 1;
    group.maximum = maximumVoices;
    group.defaultCount = initialVoices;
    group.step = 1;
    group.userResizable = true;

    for (std::size_t item = 0; item < voiceItemCount; ++item)
    {
        const auto& declaration = fsChorusItemDeclarations[item];
        Loomwork::ParameterDescriptor descriptor;
        descriptor.unit = declaration.unit;
        descriptor.floatMinimum = declaration.minimum;
        descriptor.floatMaximum = declaration.maximum;
        // Zero marks a voice value as not yet set: the seeding below replaces it from the default
        // table, which a real default here would prevent.
        descriptor.floatDefault = 0.0f;
        group.templates.push_back (Loomwork::makeParameterTemplate (declaration.key, declaration.stem, descriptor, voiceControlsGroup));
    }

    addVariableGroup (std::move (group));
    bindVoiceParameters();

    // A new module (every voice value still 0) starts from the default table.
    const auto count = activeVoiceCount();
    // One value beyond the tolerance is enough to leave the whole module as it is, so a stored set
    // of voices in which some values are 0 keeps those zeros.
    bool anySet = false;
    for (std::int32_t voice = 0; voice < count; ++voice)
        for (std::size_t item = 0; item < voiceItemCount; ++item)
            if (const auto* parameter = voiceItems[static_cast<std::size_t> (voice)][item].parameter.get())
                anySet = anySet || std::abs (parameter->value.load()) > fsChorusSeedTolerance;

    if (! anySet)
    {
        seedVoiceDefaults (0, count);
        // Seeding writes the parameters alone; this second pass brings the new values into the
        // atomics that the audio reads.
        bindVoiceParameters();
    }

    refreshChorusTargets();
}

template <bool isStereo>
std::int32_t BasicFrequencyShiftChorusProcessor<isStereo>::activeVoiceCount() const
{
    const auto group = variableGroups.find (fsChorusVoicesGroup);
    if (group == variableGroups.end())
        return 1;
    return static_cast<std::int32_t> (std::clamp<std::size_t> (group->second.entries.size(), 1, maximumVoices));
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::refreshChorusTargets()
{
    if (qualityParameter != nullptr)
        qualitySetting.set (fsChorusQualityOf (*qualityParameter));

    for (auto* parameter : controlParameters)
        if (parameter != nullptr)
            (void) storeSharedSetting (parameter);
}

// Finds the control by the parameter's address and stores its clamped value in the target of the
// same index. False tells onParameterChanged to look among the voices. The parameter must not be
// null, since a slot not yet filled would match it.
template <bool isStereo>
bool BasicFrequencyShiftChorusProcessor<isStereo>::storeSharedSetting (Loomwork::Parameter* parameter)
{
    std::array<RelaxedAtomic<float>*, 6> fields { &targets.shiftHz, &targets.spreadPercent, &targets.modRateHz,
                                                  &targets.modDepthHz, &targets.delayModRateHz, &targets.delayModDepthMs };

    for (std::size_t i = 0; i < controlParameters.size(); ++i)
    {
        if (controlParameters[i] == parameter)
        {
            fields[i]->set (fsChorusClampControl (i, parameter->value));
            return true;
        }
    }

    return false;
}

// Every voice of the group takes its parameters and their values; the voices past the group's
// count keep their values and lose their parameters. The count the processing runs is stored
// last, so that a voice it newly includes already holds its values.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::bindVoiceParameters()
{
    const auto count = activeVoiceCount();

    for (std::int32_t voice = 0; voice < maximumVoices; ++voice)
    {
        for (std::size_t item = 0; item < voiceItemCount; ++item)
        {
            auto& setting = voiceItems[static_cast<std::size_t> (voice)][item];
            auto* parameter = voice < count ? findGroupParameter (fsChorusVoicesGroup, voice, fsChorusItemDeclarations[item].key) : nullptr;
            setting.parameter.set (parameter);

            if (parameter != nullptr)
                setting.value.set (fsChorusClampVoiceItem (item, parameter->value));
        }
    }

    boundVoices.set (count);
}

// Fills in only what still counts as unset within [firstVoice, endVoice); a value beyond the
// tolerance stays. A group grown from 4 to 6 voices is seeded from the fifth and sixth rows, with
// offsets of 1.35 and -1.47 Hz. When the group shrinks, the range is empty and nothing happens.
// Only the parameters are written, so a bindVoiceParameters must follow.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::seedVoiceDefaults (std::int32_t firstVoice, std::int32_t endVoice)
{
    for (std::int32_t voice = std::max (firstVoice, 0); voice < std::min (endVoice, maximumVoices); ++voice)
        for (std::size_t item = 0; item < voiceItemCount; ++item)
            if (auto* parameter = voiceItems[static_cast<std::size_t> (voice)][item].parameter.get();
                parameter != nullptr && std::abs (parameter->value.load()) <= fsChorusSeedTolerance)
                parameter->setFloatValue (defaultVoiceValue (static_cast<VoiceItem> (item), voice));
}

// The values come from the source because the first bind overwrites this module's own with those
// of its parameters. Voices without a parameter are skipped and keep what they hold; the second
// bind reads the pushed values back into the atomics.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::pushVoiceValuesToParameters (const BasicFrequencyShiftChorusProcessor& source)
{
    bindVoiceParameters();

    for (std::int32_t voice = 0; voice < maximumVoices; ++voice)
        for (std::size_t item = 0; item < voiceItemCount; ++item)
            if (auto* parameter = voiceItems[static_cast<std::size_t> (voice)][item].parameter.get())
                parameter->setFloatValue (fsChorusClampVoiceItem (item, source.voiceValue (static_cast<VoiceItem> (item), voice)));

    bindVoiceParameters();
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != fsChorusVoicesGroup)
        return;

    // Read first, because the bind on the next line overwrites it and the seeding needs to know
    // where the added voices begin.
    const auto previousCount = boundVoices.get();
    bindVoiceParameters();
    seedVoiceDefaults (previousCount, activeVoiceCount());
    bindVoiceParameters();

    if (pinsChangedCallback)
        pinsChangedCallback();
    if (appearanceChangedCallback)
        appearanceChangedCallback();
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == qualityParameter)
    {
        const auto newQuality = fsChorusQualityOf (*parameter);
        // Setting the same quality again must not post a reset, which would cut every voice's
        // delay tail. A real change does: the reset empties the split and the delay lines but lets
        // the shared controls go on gliding.
        if (newQuality != qualitySetting.get())
        {
            qualitySetting.set (newQuality);
            voiceReset.post();
        }
        return;
    }

    if (storeSharedSetting (parameter))
        return;

    const auto count = std::clamp (boundVoices.get(), 0, maximumVoices);
    for (std::int32_t voice = 0; voice < count; ++voice)
    {
        for (std::size_t item = 0; item < voiceItemCount; ++item)
        {
            auto& setting = voiceItems[static_cast<std::size_t> (voice)][item];
            if (setting.parameter.get() == parameter)
            {
                setting.value.set (fsChorusClampVoiceItem (item, parameter->value));
                return;
            }
        }
    }
}

// Takes over all parameter values, then asks for a reset that also snaps the shared controls, so
// that they jump instead of gliding. The reset is posted last because it copies the stored values.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::refreshDerivedValues()
{
    refreshChorusTargets();
    bindVoiceParameters();
    snappingReset.post();
}

// Copies in two rounds. The stored settings go over first, because declarePinsAndParameters takes
// its defaults from them. Once the copy has its parameters and its voice count, the same values
// are written to the parameters, from which later binds read.
template <bool isStereo>
std::shared_ptr<Loomwork::NodeProcessor> BasicFrequencyShiftChorusProcessor<isStereo>::clone() const
{
    auto copy = std::make_shared<BasicFrequencyShiftChorusProcessor> (ownerGraph);
    copy->qualitySetting.set (qualitySetting.get());
    const auto controls = targetControls();
    copy->targets.shiftHz.set (controls.shiftHz);
    copy->targets.spreadPercent.set (controls.spreadPercent);
    copy->targets.modRateHz.set (controls.modRateHz);
    copy->targets.modDepthHz.set (controls.modDepthHz);
    copy->targets.delayModRateHz.set (controls.delayModRateHz);
    copy->targets.delayModDepthMs.set (controls.delayModDepthMs);

    for (std::int32_t voice = 0; voice < maximumVoices; ++voice)
        for (std::size_t item = 0; item < voiceItemCount; ++item)
            copy->voiceItems[static_cast<std::size_t> (voice)][item].value.set (voiceValue (static_cast<VoiceItem> (item), voice));

    Loomwork::initialiseNewNode (*copy);
    copy->resizePinGroup (fsChorusVoicesGroup, activeVoiceCount());

    if (copy->qualityParameter != nullptr)
        copy->qualityParameter->setChoiceValue (qualitySetting.get());

    const std::array<float, 6> values { controls.shiftHz, controls.spreadPercent, controls.modRateHz,
                                        controls.modDepthHz, controls.delayModRateHz, controls.delayModDepthMs };
    for (std::size_t i = 0; i < values.size(); ++i)
        if (auto* parameter = copy->controlParameters[i])
            parameter->setFloatValue (values[i]);

    copy->refreshChorusTargets();
    copy->pushVoiceValuesToParameters (*this);
    copy->resetChorusVoices (true);
    finishClone (*this, *copy);
    return copy;
}

//==============================================================================
// Processing

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::prepare (const std::vector<Loomwork::Uuid>& audioInputIds,
                                                            const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    resetChorusVoices (true);
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::clearBuffers()
{
    NodeProcessor::clearBuffers();
    resetChorusVoices (true);
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::resetState()
{
    resetChorusVoices (true);
}

// Puts the split and every voice, in use or not, back to the start. With snapControls the shared
// controls jump to their targets; without it they go on gliding from where they are.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::resetChorusVoices (bool snapControls) noexcept
{
    split.reset();

    for (std::int32_t i = 0; i < maximumVoices; ++i)
    {
        auto& voice = voices[static_cast<std::size_t> (i)];
        voice.carrierPhase = 0.0f;
        voice.shiftLfoPhase = 0.0f;
        voice.delayLfoPhase = 0.0f;
        // Not snapped even when the controls are: after a reset each voice's shift glides away
        // from 0.
        voice.smoothedShiftHz = 0.0f;
        // A fixed starting angle per voice keeps the LFOs from moving together. Since 13 and 17
        // share no factor, sixteen voices get sixteen different angles: 0 for voice 0, 13/17 of a
        // turn for voice 1, 9/17 for voice 2. The delay LFO uses nineteenths in the same way, from
        // 3/19.
        voice.shiftLfoOffset = static_cast<float> ((13 * i) % 17) * twoPi / 17.0f;
        voice.delayLfoOffset = static_cast<float> ((7 * i + 3) % 19) * twoPi / 19.0f;
        // Starts at the set delay, so that a reset is not followed by a sweep of the delay from 0.
        voice.smoothedDelayMs = voiceValue (delayItem, i);
        voice.delayLine.fill (0.0f);
        voice.delayWriteIndex = 0;
    }

    if (snapControls)
        smoothed = targetControls();
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::answerRequests() noexcept
{
    // The snapping reset covers everything the other one does, so it is tested first and takes a
    // waiting voice reset with it; otherwise the voices would be cleared a second time on the next
    // sample.
    if (snappingReset.take())
    {
        resetChorusVoices (true);
        (void) voiceReset.take();   // included
    }
    else if (voiceReset.take())
    {
        resetChorusVoices (false);
    }
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::updateCoefficients (float rateHz) noexcept
{
    if (rateHz == coefficientRateHz)
        return;

    coefficientRateHz = rateHz;
    controlGlideStep = FrequencyShifterProcessor::glideStepFor (fsChorusControlGlideSeconds, rateHz);
    voiceGlideStep = FrequencyShifterProcessor::glideStepFor (fsChorusVoiceGlideSeconds, rateHz);
}

// Moves each control by the fraction controlGlideStep of what remains. With a step of 0.1, a
// control going from 0 to 100 reads 10, 19 and 27.1 on the first samples. One call per sample is
// what ties the glide to its time in seconds.
template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::smoothControls() noexcept
{
    const auto target = targetControls();
    const auto a = controlGlideStep;
    smoothed.shiftHz += a * (target.shiftHz - smoothed.shiftHz);
    smoothed.spreadPercent += a * (target.spreadPercent - smoothed.spreadPercent);
    smoothed.modRateHz += a * (target.modRateHz - smoothed.modRateHz);
    smoothed.modDepthHz += a * (target.modDepthHz - smoothed.modDepthHz);
    smoothed.delayModRateHz += a * (target.delayModRateHz - smoothed.delayModRateHz);
    smoothed.delayModDepthMs += a * (target.delayModDepthMs - smoothed.delayModDepthMs);
}

template <bool isStereo>
void BasicFrequencyShiftChorusProcessor<isStereo>::processSample() noexcept
{
    // Without both output slots nothing runs: the phases and delay lines stand still, and posted
    // resets wait until the outputs are there.
    if constexpr (isStereo)
        if (audio.outputs.size() < 2)
            return;

    answerRequests();

    const auto x = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = FrequencyShifterProcessor::effectiveRateHz (ownerGraph);
    updateCoefficients (rateHz);
    smoothControls();

    const auto parts = qualitySetting.get() == fastQuality ? split.splitFast (x) : split.splitClean (x, hilbertTable);

    const auto count = std::clamp (boundVoices.get(), 1, maximumVoices);
    // Keeps the loudness roughly even as voices are added, taking them as unrelated signals whose
    // powers add: 4 voices are scaled by 0.5 and 16 by 0.25.
    const auto voiceGain = 1.0f / std::sqrt (static_cast<float> (count));

    const auto shift = std::clamp (smoothed.shiftHz, -fsChorusHighestShiftHz, fsChorusHighestShiftHz);
    const auto spread = smoothed.spreadPercent < 0.0f ? 0.0f
                      : smoothed.spreadPercent > fsChorusHighestSpreadPercent ? 4.0f
                                                                              : smoothed.spreadPercent * 0.01f;
    const auto depthHz = std::clamp (smoothed.modDepthHz, 0.0f, fsChorusHighestShiftHz);
    const auto shiftLfoSpeed = twoPi * std::clamp (smoothed.modRateHz, 0.0f, fsChorusHighestModRateHz);
    const auto delayDepthMs = std::clamp (smoothed.delayModDepthMs, 0.0f, fsChorusHighestDelayMs);
    const auto delayLfoSpeed = twoPi * std::clamp (smoothed.delayModRateHz, 0.0f, fsChorusHighestModRateHz);
    // Keeps the shift just below half the sample rate. That matters only below about 24.5 kHz: at
    // 22050 Hz the limit is 10804.5 Hz, while at 48 kHz the fixed 12000 Hz applies.
    const auto limitHz = std::min (0.49f * rateHz, fsChorusHighestShiftHz);
    const auto b = voiceGlideStep;

    // The voices' oscillators are stepped in three passes so that their sines and cosines are
    // taken four voices at a time: the LFOs, then the carriers (their frequency follows the shift
    // LFO), then each voice's delay line. Each voice's state sees the same steps as before.
    constexpr auto lanes = fsChorusLanes;
    // Rounds up to whole groups: 5 voices make (5 + 3) / 4 = 2 groups, so three lanes are computed
    // and ignored. The arrays hold maximumVoices entries, which therefore has to stay a multiple
    // of four.
    const auto groups = (count + lanes - 1) / lanes;
    // The zeros count: besides the spare lanes, a voice without a delay leaves its delay angle
    // unset, yet its lane is computed with the others.
    alignas (16) float shiftLfoAngles[maximumVoices] {}, delayLfoAngles[maximumVoices] {}, carrierAngles[maximumVoices] {};
    alignas (16) float shiftLfoSines[maximumVoices], delayLfoSines[maximumVoices], carrierSines[maximumVoices], carrierCosines[maximumVoices];
    alignas (16) float unusedCosines[maximumVoices];
    // Each delay setting is read once and kept for the last pass, so that a change in between
    // cannot make the two passes disagree on whether the voice has a delay.
    float delaySettingsMs[maximumVoices];

    for (std::int32_t j = 0; j < count; ++j)
    {
        auto& v = voices[static_cast<std::size_t> (j)];
        v.shiftLfoPhase = FrequencyShifterProcessor::wrapOscillatorPhase (v.shiftLfoPhase + shiftLfoRateFactor (j) * shiftLfoSpeed / rateHz);
        shiftLfoAngles[j] = v.shiftLfoPhase + v.shiftLfoOffset;

        // The delay LFO runs only while the voice has a delay.
        delaySettingsMs[j] = voiceItems[static_cast<std::size_t> (j)][delayItem].value.get();
        if (delaySettingsMs[j] > fsChorusShortestDelayMs)
        {
            v.delayLfoPhase = FrequencyShifterProcessor::wrapOscillatorPhase (v.delayLfoPhase + delayLfoRateFactor (j) * delayLfoSpeed / rateHz);
            delayLfoAngles[j] = v.delayLfoPhase + v.delayLfoOffset;
        }
    }

    for (std::int32_t g = 0; g < groups; ++g)
    {
        const auto at = static_cast<std::size_t> (g * lanes);
        sineCosineLanes (shiftLfoAngles + at, shiftLfoSines + at, unusedCosines + at);
        sineCosineLanes (delayLfoAngles + at, delayLfoSines + at, unusedCosines + at);
    }

    for (std::int32_t j = 0; j < count; ++j)
    {
        auto& v = voices[static_cast<std::size_t> (j)];
        const auto offsetHz = std::clamp (voiceItems[static_cast<std::size_t> (j)][offsetItem].value.get(), -fsChorusHighestShiftHz, fsChorusHighestShiftHz);
        // For voice 0 with its default offset, a shift of 100 Hz, a spread of 100 % and the LFO at
        // its peak with a depth of 0.55 Hz, this gives 100 + 0.35 + 0.55 = 100.9 Hz. Spread scales
        // the offset but not the LFO depth.
        const auto targetShiftHz = std::clamp ((shift + offsetHz * spread) + shiftLfoSines[j] * depthHz, -limitHz, limitHz);
        v.smoothedShiftHz += b * (targetShiftHz - v.smoothedShiftHz);
        // The phase is advanced by the glided frequency, so a jump in shift bends the carrier
        // without breaking its waveform. A negative shift runs the phase backwards.
        v.carrierPhase = FrequencyShifterProcessor::wrapOscillatorPhase (v.carrierPhase + v.smoothedShiftHz * twoPi / rateHz);
        carrierAngles[j] = v.carrierPhase;
    }

    for (std::int32_t g = 0; g < groups; ++g)
    {
        const auto at = static_cast<std::size_t> (g * lanes);
        sineCosineLanes (carrierAngles + at, carrierSines + at, carrierCosines + at);
    }

    float left = 0.0f, right = 0.0f;

    for (std::int32_t j = 0; j < count; ++j)
    {
        auto& v = voices[static_cast<std::size_t> (j)];
        const auto& settings = voiceItems[static_cast<std::size_t> (j)];
        // With the two parts a quarter turn apart, one sideband of this mix cancels and the other
        // remains, which moves each partial by the same number of hertz. When the carrier runs
        // backwards, the sine changes sign and the partials move the other way.
        const auto y = parts.inPhase * carrierCosines[j] + parts.quadrature * carrierSines[j];

        auto delayMs = delaySettingsMs[j];
        auto feedback = 0.0f;

        // Written as a negation so that a NaN setting also lands here, matching the test in the
        // first pass. The feedback stays 0 in this branch, so the line takes no echoes while the
        // delay glides out.
        if (! (delayMs > fsChorusShortestDelayMs))
        {
            v.smoothedDelayMs += b * (0.0f - v.smoothedDelayMs);
        }
        else
        {
            delayMs = std::min (delayMs, fsChorusHighestDelayMs);
            // The LFO swings around the set delay and is cut off at both ends: 4 ms with a depth
            // of 5 ms would run from -1 to 9 ms and is held to 0 to 9.
            const auto modulatedMs = std::clamp (delayDepthMs * delayLfoSines[j] + delayMs, 0.0f, fsChorusHighestDelayMs);
            v.smoothedDelayMs += b * (modulatedMs - v.smoothedDelayMs);
            feedback = std::clamp (finiteOrZero (settings[feedbackItem].value.get()), -1.0f, 1.0f);
        }

        const auto delaySamples = rateHz * (v.smoothedDelayMs * 0.001f);
        float o = y;

        // The glide only approaches 0, so a delay of a thousandth of a sample or less counts as
        // none and the voice plays undelayed. The line is still written, so that a delay switched
        // on later finds recent signal in it.
        if (v.smoothedDelayMs <= 0.0f || delaySamples <= 0.001f)
        {
            v.delayLine[v.delayWriteIndex] = finiteOrZero (y);   // a shift of a huge input may overflow
        }
        else
        {
            constexpr auto length = static_cast<float> (delayLineLength);
            // The delay reaches back from the slot about to be written. From index 10 a delay of
            // 2.25 samples gives position 7.75: slot 7 with r = 0.75, so a quarter of slot 7 and
            // three quarters of slot 8.
            auto position = static_cast<float> (v.delayWriteIndex) - std::min (delaySamples, fsChorusLongestDelaySamples);
            while (position < 0.0f)
                position += length;

            const auto whole = std::floor (position);
            const auto k = static_cast<std::size_t> (whole) % delayLineLength;
            const auto r = position - whole;
            const auto next = k + 1 == delayLineLength ? 0 : k + 1;
            o = v.delayLine[k] + r * (v.delayLine[next] - v.delayLine[k]);

            const auto cappedFeedback = std::clamp (feedback, -fsChorusFeedbackCap, fsChorusFeedbackCap);
            // Non-finite sums are zeroed before the clamp, which would pass a NaN on; one left in
            // the line could come back through the feedback again and again.
            v.delayLine[v.delayWriteIndex] = std::clamp (finiteOrZero (cappedFeedback * o + y), -fsChorusLineLimit, fsChorusLineLimit);
        }

        if (++v.delayWriteIndex == delayLineLength)
            v.delayWriteIndex = 0;

        if constexpr (isStereo)
        {
            // The gains follow the pan setting alone: worked out again only when it moves.
            const auto pan = settings[panItem].value.get();
            // The negated test also catches a NaN pan, which equals nothing: it is worked out
            // again at each sample and gets the centre gains.
            if (! (pan == v.gainsForPan))
            {
                v.gainsForPan = pan;
                std::tie (v.leftGain, v.rightGain) = fsChorusPanGains (pan);
            }
            left += v.leftGain * (o * voiceGain);
            right += v.rightGain * (o * voiceGain);
        }
        else
        {
            left += o * voiceGain;
        }
    }

    // The undelayed path adds y as it is, and that may be infinite for a huge input, so the sum is
    // checked once more here.
    writeOutputSlot (audio, 0, finiteOrZero (left));
    if constexpr (isStereo)
        writeOutputSlot (audio, 1, finiteOrZero (right));
}

// The member templates are defined in this .cpp, so these two lines are what gives the linker the
// mono and stereo modules.
template class BasicFrequencyShiftChorusProcessor<false>;
template class BasicFrequencyShiftChorusProcessor<true>;

} // namespace Quorvane::Nimbrel::Processors
