/*
 * Turns manifest text into a PdManifest and back, and keeps the patch and manifest texts in the
 * module's saved state. Reading goes through the guarded JSON parser, then member by member:
 * absent values take defaults, numbers are clamped, and too many ports or parameters reject the
 * whole text with a message. The writer uses the member names the reader looks for, so its text
 * can be parsed again. Block size is settled before latency, which defaults to it, and the latency
 * functions later add the cost of extra slack or a larger played block.
 */
#include "processors/pd/PdManifest.h"

#include "processors/files/GuardedJson.h"
#include "processors/pd/PdEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Used by the default manifest and also for a parsed one that ends up with no audio ports on
    // that side.
    const char* const manifestDefaultAudioInput = "Mono audio input. Pd channel: [adc~ 1].";
    const char* const manifestDefaultAudioOutput = "Mono audio output. Pd channel: [dac~ 1].";

    bool manifestIsAbsent (const juce::var& value) { return value.isVoid() || value.isUndefined(); }

    // The fallback covers an absent member; one that is present but empty comes back as an empty
    // string, which is why manifestParameter checks its texts again at the end. A number is turned
    // into its text.
    std::string manifestMemberText (const juce::var& object, const char* member, const std::string& fallback)
    {
        const auto value = object.getProperty (member, {});
        return manifestIsAbsent (value) ? fallback : value.toString().toStdString();
    }

    std::int64_t manifestInteger (const juce::var& object, const char* member, std::int64_t fallback)
    {
        const auto value = object.getProperty (member, {});
        if (manifestIsAbsent (value))
            return fallback;

        // A non-finite or huge number must not overflow the conversion.
        const auto number = static_cast<double> (value);
        // NaN would pass through std::clamp unchanged, and converting it to an integer is
        // undefined. Finite fractions are cut towards zero, so 100.7 reads as 100.
        if (! std::isfinite (number))
            return fallback;
        return static_cast<std::int64_t> (std::clamp (number, -1.0e9, 1.0e9));
    }

    // A parameter's bound or default, within the range a parameter's value may take: clamped
    // while still a double, so that neither the float nor the whole-number form of the
    // parameter's range overflows.
    float manifestNumber (const juce::var& object, const char* member, float fallback)
    {
        const auto value = object.getProperty (member, {});
        if (manifestIsAbsent (value))
            return fallback;

        const auto number = static_cast<double> (value);
        if (! std::isfinite (number))
            return fallback;
        return static_cast<float> (std::clamp (number, -static_cast<double> (maximumPdParameterMagnitude),
                                               static_cast<double> (maximumPdParameterMagnitude)));
    }

    // False when the list declares more ports than a module may have.
    bool manifestPorts (const juce::var& value, std::vector<std::string>& ports)
    {
        // An absent value, or one that is neither a number nor a list, leaves the list empty and
        // still counts as success.
        ports.clear();

        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            // Bounded so that a typo cannot ask for millions of pins.
            const auto declared = static_cast<double> (value);
            // A plain number asks for that many ports without text: 2.9 gives two, -3 gives none.
            // Too large a number is cut to the limit, whereas too long a list is refused.
            const auto count = std::isfinite (declared) ? std::clamp (declared, 0.0, static_cast<double> (maximumPdPorts)) : 0.0;
            ports.resize (static_cast<std::size_t> (count));
        }
        else if (const auto* elements = value.getArray())
        {
            if (static_cast<std::size_t> (elements->size()) > maximumPdPorts)
                return false;

            for (const auto& element : *elements)
            {
                if (element.isObject())
                {
                    // The first of these members that holds text describes the port; if none does,
                    // the port stays with an empty text.
                    auto text = element.getProperty ("description", {}).toString();
                    if (text.isEmpty()) text = element.getProperty ("displayName", {}).toString();
                    if (text.isEmpty()) text = element.getProperty ("key", {}).toString();
                    ports.push_back (text.toStdString());
                }
                else
                {
                    // An element of another kind still takes a place, so the ports after it keep
                    // their positions: ["a", 5, "b"] gives three ports, the middle one without
                    // text.
                    ports.push_back (element.isString() ? element.toString().toStdString() : std::string());
                }
            }
        }

        return true;
    }

    std::string manifestGuardMessage (Serialization::GuardedJsonProblem problem)
    {
        using Serialization::GuardedJsonProblem;
        switch (problem)
        {
            case GuardedJsonProblem::tooLarge:    return "Manifest is too large (at most " + std::to_string (maximumPdManifestBytes / 1024) + " KB).";
            case GuardedJsonProblem::tooDeep:     return "Manifest is nested too deeply.";
            case GuardedJsonProblem::notUtf8:     return "Manifest is not UTF-8 text.";
            case GuardedJsonProblem::tooManyKeys: return "Manifest holds too many named entries.";
            case GuardedJsonProblem::empty:
            case GuardedJsonProblem::notJson:
            // Reached when the text was valid JSON but its root was not an object, so the caller
            // still needs a message.
            case GuardedJsonProblem::none:        break;
        }
        return pdManifestRejectedText;
    }

    // Builds one parameter from its object, each missing member borrowing from one read before it.
    // With just "name": "cutoff", the key, display name and receive name are all "cutoff", the
    // range is 0 to 1 and the default 0. The position counts from 0, so the first unnamed
    // parameter becomes "param1".
    PdParameterSpec manifestParameter (const juce::var& element, std::size_t position)
    {
        const auto fallbackKey = "param" + std::to_string (position + 1);
        PdParameterSpec declared;
        declared.key = manifestMemberText (element, "name", {});
        if (declared.key.empty())
            declared.key = manifestMemberText (element, "key", fallbackKey);
        declared.displayName = manifestMemberText (element, "displayName", declared.key);
        declared.receive = manifestMemberText (element, "receive", declared.key);
        declared.min = manifestNumber (element, "min", 0.0f);
        declared.max = manifestNumber (element, "max", 1.0f);
        // Falls back to the minimum as declared, before any swap. With "min": 5 and no "max", the
        // bounds 5 and 1 are swapped to 1 and 5, and the default stays 5.
        declared.defaultValue = manifestNumber (element, "default", declared.min);
        declared.unit = manifestMemberText (element, "unit", {});

        const auto pin = element.getProperty ("hasPin", {});
        declared.hasPin = manifestIsAbsent (pin) ? true : static_cast<bool> (pin);

        // std::clamp needs its lower bound not to exceed the upper one, so the bounds are ordered
        // before the default is clamped.
        if (declared.min > declared.max)
            std::swap (declared.min, declared.max);
        declared.defaultValue = std::clamp (declared.defaultValue, declared.min, declared.max);

        // Members present but empty get past the fallbacks above. The key is repaired first
        // because the other two copy it.
        if (declared.key.empty()) declared.key = fallbackKey;
        if (declared.displayName.empty()) declared.displayName = declared.key;
        if (declared.receive.empty()) declared.receive = declared.key;
        return declared;
    }

    juce::var manifestPortArray (const std::vector<std::string>& ports)
    {
        juce::Array<juce::var> elements;
        for (const auto& port : ports)
        {
            // A port without text becomes an empty object, so the number of ports survives writing
            // and reading back. The var added to the array takes shared ownership of the object.
            auto* object = new juce::DynamicObject();
            if (! port.empty())
                object->setProperty ("description", juce::String (port));
            elements.add (juce::var (object));
        }
        return elements;
    }
} // namespace

std::int32_t roundPdBlockSize (std::int64_t requested) noexcept
{
    if (requested < 64)
        return 64;
    // Bounded: a block is gathered sample by sample, so more than a few seconds makes no sense.
    const auto bounded = std::min<std::int64_t> (requested, 65536);
    // Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128, and 100 gives 163 / 64 = 2 whole
    // ticks, so 128. The upper bound is itself a multiple of 64 and is not exceeded.
    return static_cast<std::int32_t> ((bounded + 63) / 64 * 64);
}

PdManifest defaultPdManifest()
{
    PdManifest manifest;
    manifest.name = "Pd Gain";
    manifest.patch = "patch.pd";
    manifest.audioInputs = { manifestDefaultAudioInput };
    manifest.audioOutputs = { manifestDefaultAudioOutput };
    // The receive name has to match the [r gain] object in defaultPdPatchText, or the parameter
    // would not reach the patch.
    manifest.parameters = { PdParameterSpec { "gain", "Gain", "gain", "", 0.0f, 2.0f, 1.0f, true } };
    return manifest;
}

std::string defaultPdPatchText()
{
    // The connect lines refer to objects by their order here, counted from 0, so adding or moving
    // an object means renumbering them. Objects 0 and 2, the input and the gain signal, feed the
    // two inlets of the multiplier, object 3, which feeds the output, object 4. The gain signal
    // starts at 1, so the input passes unchanged until a gain value arrives.
    return "#N canvas 100 100 450 300 10;\n"
           "#X obj 60 60 adc~ 1;\n"
           "#X obj 180 60 r gain;\n"
           "#X obj 180 90 sig~ 1;\n"
           "#X obj 60 130 *~;\n"
           "#X obj 60 180 dac~ 1;\n"
           "#X connect 0 0 3 0;\n"
           "#X connect 1 0 2 0;\n"
           "#X connect 2 0 3 1;\n"
           "#X connect 3 0 4 0;\n";
}

PdManifestReading parsePdManifest (const std::string& text)
{
    PdManifestReading reading;
    const auto trimmed = juce::String (text).trim();
    // Blank text means no manifest was given, so it yields the default one rather than an error.
    if (trimmed.isEmpty())
    {
        reading.manifest = defaultPdManifest();
        return reading;
    }

    // Text from a patch file, a preset or a host state: read through the guarded reader, which
    // refuses what would exhaust the stack or the memory rather than crash the host.
    const auto guarded = Serialization::parseGuardedJson (std::string_view (text), maximumPdManifestBytes);
    const auto& root = guarded.value;
    auto reject = [&reading] (std::string message)
    {
        // Starts afresh because a port or parameter limit is found after other members were read;
        // a rejected text thus leaves none of its own values behind. The `manifest` reference
        // below stays valid, since the object is assigned to and not replaced.
        reading = PdManifestReading {};
        reading.error = std::move (message);
        reading.manifest.name = "PdPatch";
        reading.manifest.patch = "patch.pd";
    };

    if (! guarded.isUsable() || ! root.isObject() || root.isArray())
    {
        reject (manifestGuardMessage (guarded.problem));
        return reading;
    }

    auto& manifest = reading.manifest;
    manifest.name = manifestMemberText (root, "name", "PdPatch");
    manifest.patch = manifestMemberText (root, "patch", "patch.pd");
    manifest.blockSize = roundPdBlockSize (manifestInteger (root, "blockSize", 64));
    // Uses the rounded block size as the default: "blockSize": 100 with no latency gives 128 for
    // both. An explicit latency is kept between 0 and 1048576 samples.
    manifest.latencySamples = static_cast<std::int32_t> (
        std::clamp<std::int64_t> (manifestInteger (root, "latencySamples", manifest.blockSize), 0, 1 << 20));
    manifest.slackBlocks = static_cast<std::int32_t> (std::clamp<std::int64_t> (manifestInteger (root, "slackBlocks", 1), 1, maximumPdSlackBlocks));
    // Records whether the member was present, since an explicit 1 and an absent member give the
    // same number of blocks.
    manifest.slackBlocksChosen = ! manifestIsAbsent (root.getProperty ("slackBlocks", {}));

    for (const auto& [member, ports] : { std::pair { "audioInputs", &manifest.audioInputs }, std::pair { "audioOutputs", &manifest.audioOutputs },
                                         std::pair { "modInputs", &manifest.modInputs }, std::pair { "modOutputs", &manifest.modOutputs } })
        if (! manifestPorts (root.getProperty (member, {}), *ports))
        {
            reject ("Manifest declares more than " + std::to_string (maximumPdPorts) + " ports in \"" + member + "\".");
            return reading;
        }

    // Checked after the loop, so a missing member, a count of 0 and an empty list all end as one
    // mono port. The modulation lists may stay empty.
    if (manifest.audioInputs.empty())
        manifest.audioInputs = { manifestDefaultAudioInput };
    if (manifest.audioOutputs.empty())
        manifest.audioOutputs = { manifestDefaultAudioOutput };

    if (const auto* parameters = root.getProperty ("parameters", {}).getArray())
    {
        // Counts every element of the list, including those skipped below for not being objects.
        if (static_cast<std::size_t> (parameters->size()) > maximumPdParameters)
        {
            reject ("Manifest declares more than " + std::to_string (maximumPdParameters) + " parameters.");
            return reading;
        }
        // Skipped elements still use up a position: in ["x", {}] the one parameter made is called
        // "param2".
        for (int i = 0; i < parameters->size(); ++i)
            if ((*parameters)[i].isObject())
                manifest.parameters.push_back (manifestParameter ((*parameters)[i], static_cast<std::size_t> (i)));
    }

    return reading;
}

std::int32_t pdReportedLatency (const PdManifest& manifest) noexcept
{
    return pdReportedLatency (manifest, manifest.slackBlocks);
}

std::int32_t pdReportedLatency (const PdManifest& manifest, std::int32_t slackBlocks) noexcept
{
    return pdReportedLatency (manifest, slackBlocks, manifest.blockSize);
}

std::int32_t pdReportedLatency (const PdManifest& manifest, std::int32_t slackBlocks, std::int32_t playedBlockSize) noexcept
{
    // The manifest's own latency already covers one block of slack, so just the part beyond that
    // block is added. With a block size and latency of 64, a slack of 3 and a played block of 128,
    // 3 * 128 - 64 = 320 is added, giving 384. A played block smaller than the manifest's counts
    // as the manifest's. The product is formed in 64 bits so that it cannot overflow before the
    // clamp.
    const auto played = static_cast<std::int64_t> (std::max (1, slackBlocks)) * std::max (manifest.blockSize, playedBlockSize);
    const auto extra = played - std::max (0, manifest.blockSize);
    return static_cast<std::int32_t> (std::clamp<std::int64_t> (manifest.latencySamples + extra, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string writePdManifest (const PdManifest& manifest)
{
    auto* root = new juce::DynamicObject();
    // Holds a reference to the object from the start, so `root` stays valid through the function
    // and is released at its end.
    const juce::var rootVar (root);
    root->setProperty ("name", juce::String (manifest.name));
    root->setProperty ("patch", juce::String (manifest.patch));
    root->setProperty ("blockSize", manifest.blockSize);
    root->setProperty ("latencySamples", manifest.latencySamples);
    // Written only when named: manifests that leave it open stay as they were, and open.
    if (manifest.slackBlocksChosen || manifest.slackBlocks != 1)
        root->setProperty ("slackBlocks", manifest.slackBlocks);
    root->setProperty ("audioInputs", manifestPortArray (manifest.audioInputs));
    root->setProperty ("audioOutputs", manifestPortArray (manifest.audioOutputs));
    // Left out when empty, which the reader turns back into an empty list.
    if (! manifest.modInputs.empty())
        root->setProperty ("modInputs", manifestPortArray (manifest.modInputs));
    if (! manifest.modOutputs.empty())
        root->setProperty ("modOutputs", manifestPortArray (manifest.modOutputs));

    juce::Array<juce::var> parameters;
    for (const auto& declared : manifest.parameters)
    {
        auto* object = new juce::DynamicObject();
        // Written as "name", the member manifestParameter looks at first for the key.
        object->setProperty ("name", juce::String (declared.key));
        object->setProperty ("displayName", juce::String (declared.displayName));
        object->setProperty ("receive", juce::String (declared.receive));
        object->setProperty ("min", static_cast<double> (declared.min));
        object->setProperty ("max", static_cast<double> (declared.max));
        object->setProperty ("default", static_cast<double> (declared.defaultValue));
        object->setProperty ("hasPin", declared.hasPin);
        object->setProperty ("unit", juce::String (declared.unit));
        parameters.add (juce::var (object));
    }
    root->setProperty ("parameters", parameters);

    return juce::JSON::toString (rootVar, true, 15).toStdString();
}

void savePdHostedState (juce::ValueTree& customState, const PdHostedTexts& texts)
{
    // An existing child is reused, so saving again overwrites its values instead of adding a
    // second child. A ValueTree refers to shared data, so properties set on the child after it is
    // appended show up in `customState`. No undo manager is passed, so the changes cannot be
    // undone.
    auto child = customState.getChildWithName (pdHostedStateType);
    if (! child.isValid())
    {
        child = juce::ValueTree (pdHostedStateType);
        customState.appendChild (child, nullptr);
    }
    child.setProperty ("patchText", juce::String (texts.patchText), nullptr);
    child.setProperty ("manifestText", juce::String (texts.manifestText), nullptr);
    child.setProperty ("preserveParameterPinsOnCompile", texts.preserveParameterPins, nullptr);
}

PdHostedTexts loadPdHostedState (const juce::ValueTree& customState)
{
    // Each property found below replaces its default separately, so a state that lacks one of them
    // still loads the others. A stored text that is empty is kept as it is; for the manifest,
    // parsePdManifest then reads it as the default.
    PdHostedTexts texts { defaultPdPatchText(), writePdManifest (defaultPdManifest()), true };
    const auto child = customState.getChildWithName (pdHostedStateType);
    if (! child.isValid())
        return texts;

    if (child.hasProperty ("patchText"))
        texts.patchText = child["patchText"].toString().toStdString();
    if (child.hasProperty ("manifestText"))
        texts.manifestText = child["manifestText"].toString().toStdString();
    if (child.hasProperty ("preserveParameterPinsOnCompile"))
        texts.preserveParameterPins = static_cast<bool> (child["preserveParameterPinsOnCompile"]);
    return texts;
}

} // namespace Quorvane::Nimbrel::Processors
