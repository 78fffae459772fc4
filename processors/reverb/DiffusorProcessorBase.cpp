/*
 * Turns edits to a chain of all-pass sections into stored settings and hands them on as whole
 * snapshots. Declaration builds the pins, the shared parameters and a resizable group of section
 * parameters; a rebuild then ties the group's entries to slots in a fixed array. A later edit is
 * matched to its slot by parameter pointer, made finite, stored and followed by a post that the
 * subclass implements. A change in the number of sections rebinds the slots first, then rereads
 * their values, then posts with a reset. While suppressRuntimeUpdates is set, the handlers store
 * without posting.
 */
#include "processors/reverb/DiffusorProcessorBase.h"

#include "processors/reverb/DelayLineBank.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;
using Loomwork::PinSide;

namespace
{
    const std::string diffusorSectionsGroupName = "delays";
    constexpr float diffusorLargestSectionGain = 0.995f;

    Loomwork::ParameterDescriptor diffusorFloat (const std::string& key, const std::string& unit, float minimum, float maximum,
                                                 float defaultValue)
    {
        Loomwork::ParameterDescriptor d;
        d.key = key;
        d.displayName = key;
        d.unit = unit;
        d.floatMinimum = minimum;
        d.floatMaximum = maximum;
        d.floatDefault = defaultValue;
        return d;
    }
}

DiffusorProcessorBase::DiffusorProcessorBase (Loomwork::Graph* owner) : NodeProcessor (owner) {}

// Left empty because declarePinsAndParameters adds the pins, in the same step as the parameters
// that hang on them.
void DiffusorProcessorBase::createPins() {}

bool DiffusorProcessorBase::onSubclassParameterChanged (Loomwork::Parameter*) { return false; }

// The pins first, then the parameters; the section group's first sizing posts nothing.
void DiffusorProcessorBase::declarePinsAndParameters()
{
    const juce::ScopedValueSetter<bool> quiet (suppressRuntimeUpdates, true);

    audioGroup = addPinGroup (PinSide::input, "audio", "Audio", false, PinKind::audio, true, 1, 1);
    addPin (Loomwork::PinDirection::input, audioGroup, PinKind::audio, "in", "in");
    outputsGroup = addPinGroup (PinSide::output, "outputs", "Outputs", false, PinKind::audio, true, 1, 1);
    addPin (Loomwork::PinDirection::output, outputsGroup, PinKind::audio, "out", "out");
    // Has to exist before createParameters runs, since the diffusion, size and glide rate
    // parameters are attached to it by id.
    controlsGroup = addPinGroup (PinSide::input, "controls", "Controls", false, PinKind::parameter, true, 0, -1);

    createParameters();
}

void DiffusorProcessorBase::declareDiffusionParameters()
{
    // The current settings serve as defaults, so a parameter and its stored word start out equal:
    // 0.91 for both of these unless something was stored earlier.
    diffusionParameter = addGroupedParameter (diffusorFloat ("diffusion", "", 0.0f, 1.0f, diffusion.get()), controlsGroup);
    sizeParameter = addGroupedParameter (diffusorFloat ("size", "", 0.0f, 1.0f, size.get()), controlsGroup);
}

void DiffusorProcessorBase::declareGlideRateParameter()
{
    glideRateParameter = addGroupedParameter (diffusorFloat ("gliderate", "", 0.0f, 1.0f, gliderate.get()), controlsGroup);
}

void DiffusorProcessorBase::declareSectionParameters (const std::string& title, float maxDelayMs)
{
    groupTitle = title;
    maxSectionDelayMs = maxDelayMs;

    if (delaysGroup.is_nil())
        delaysGroup = addPinGroup (PinSide::input, diffusorSectionsGroupName, title, false, PinKind::parameter, true, 0, -1);
    else if (auto group = inputGroups.find (delaysGroup); group != inputGroups.end())
        group->second.displayName = title;

    auto delay = diffusorFloat ("delayamt", "ms", 0.0f, maxDelayMs, newSectionDelayMs);
    delay.displayName = "delay";
    auto gain = diffusorFloat ("g", "", -1.0f, 1.0f, newSectionGain);

    Loomwork::VariableGroupDescriptor group;
    group.name = diffusorSectionsGroupName;
    group.displayName = title;
    group.instancePrefix = "as";
    group.minimum = minimumSections;
    group.maximum = maximumSections;
    group.defaultCount = minimumSections;
    group.userResizable = true;
    auto delayTemplate = Loomwork::makeParameterTemplate ("delayamt", "delay", delay, delaysGroup);
    delayTemplate.endpointAlias = "delay";   // the key patches store the value under
    group.templates.push_back (std::move (delayTemplate));
    group.templates.push_back (Loomwork::makeParameterTemplate ("g", "g", gain, delaysGroup));
    addVariableGroup (std::move (group));

    // Binds the entries the group has now; until that is done, an edit to a section parameter
    // matches no slot and falls through to the subclass.
    rebuildDiffusorSections();
}

void DiffusorProcessorBase::rebuildDiffusorSections()
{
    const auto group = variableGroups.find (diffusorSectionsGroupName);
    const auto entries = group != variableGroups.end() ? static_cast<std::int32_t> (group->second.entries.size()) : 0;
    // Even with no group or a single entry the chain keeps two sections; a slot without an entry
    // then has null parameter pointers and runs on its stored values.
    const auto count = std::clamp (entries, minimumSections, maximumSections);

    // Goes over all 32 slots, not just those in use, so that slots past the list drop their
    // pointers to parameters that may be gone.
    for (std::int32_t i = 0; i < maximumSections; ++i)
    {
        auto& section = sections[static_cast<std::size_t> (i)];
        Loomwork::Parameter* delay = nullptr;
        Loomwork::Parameter* gain = nullptr;

        if (i < entries)
        {
            delay = findGroupParameter (diffusorSectionsGroupName, i, "delayamt");
            gain = findGroupParameter (diffusorSectionsGroupName, i, "g");
        }

        // sectionTotal still holds the old count here, which is why it is set after the loop.
        // Growing from 3 to 5 gives slots 3 and 4 the new-section values; shrinking from 5 to 3
        // resets those same slots.
        if (i >= sectionTotal.get() || i >= count)
        {
            // A section that joins the list starts as a new one.
            section.delayMs.set (newSectionDelayMs);
            section.g.set (newSectionGain);
        }

        section.delayParameter.store (delay, std::memory_order_release);
        section.gainParameter.store (gain, std::memory_order_release);
    }

    sectionTotal.set (count);
}

void DiffusorProcessorBase::rereadSectionsFromParameters()
{
    // Relies on the pointers set by the last rebuild; a section with no parameter keeps the values
    // it has.
    for (std::int32_t i = 0; i < sectionTotal.get(); ++i)
    {
        auto& section = sections[static_cast<std::size_t> (i)];

        if (const auto* delay = section.delayParameter.load (std::memory_order_acquire))
            section.delayMs.set (clampSectionDelay (delay->value));
        if (const auto* gain = section.gainParameter.load (std::memory_order_acquire))
            section.g.set (std::clamp (finiteOrZero (gain->value), -1.0f, 1.0f));
    }
}

float DiffusorProcessorBase::clampSectionDelay (float valueMs) const noexcept
{
    return std::min (maxSectionDelayMs, std::max (0.0f, finiteOrZero (valueMs)));
}

void DiffusorProcessorBase::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    bool stored = true;

    if (parameter == diffusionParameter)
        diffusion.set (finiteOrZero (parameter->value));
    else if (parameter == sizeParameter)
        size.set (finiteOrZero (parameter->value));
    else if (parameter == glideRateParameter)
        gliderate.set (finiteOrZero (parameter->value));
    else
        stored = false;

    // Skipped when a shared value matched. Slots with null pointers cannot match, as parameter is
    // not null here.
    for (std::int32_t i = 0; ! stored && i < sectionTotal.get(); ++i)
    {
        auto& section = sections[static_cast<std::size_t> (i)];

        if (parameter == section.delayParameter.load (std::memory_order_acquire))
        {
            section.delayMs.set (clampSectionDelay (parameter->value));
            stored = true;
        }
        else if (parameter == section.gainParameter.load (std::memory_order_acquire))
        {
            section.g.set (std::clamp (finiteOrZero (parameter->value), -1.0f, 1.0f));
            stored = true;
        }
    }

    // Parameters unknown to the base go to the subclass, which has to post for itself because this
    // path returns before the post below.
    if (! stored)
    {
        (void) onSubclassParameterChanged (parameter);
        return;
    }

    if (! suppressRuntimeUpdates)
        postRuntimeUpdate();
}

void DiffusorProcessorBase::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != diffusorSectionsGroupName)
        return;

    rebuildDiffusorSections();
    rereadSectionsFromParameters();

    if (pinsChangedCallback)
        pinsChangedCallback();
    if (statusChangedCallback)
        statusChangedCallback();

    // The reset makes the audio side start over instead of carrying old line contents into a chain
    // of another length.
    if (! suppressRuntimeUpdates)
        postResettingRuntimeUpdate();
}

void DiffusorProcessorBase::copyDiffusorStateFrom (const DiffusorProcessorBase& other)
{
    // Resizing the group and setting its values could otherwise post half-copied settings; the
    // caller brings the audio side up to date afterwards.
    const juce::ScopedValueSetter<bool> quiet (suppressRuntimeUpdates, true);

    groupTitle = other.groupTitle;
    maxSectionDelayMs = other.maxSectionDelayMs;
    diffusion.set (other.diffusion.get());
    size.set (other.size.get());
    gliderate.set (other.gliderate.get());

    for (const auto* key : { "diffusion", "size", "gliderate" })
        (void) copyParameterValue (other, key, *this);

    const auto otherGroup = other.variableGroups.find (diffusorSectionsGroupName);
    const auto count = otherGroup != other.variableGroups.end() ? static_cast<std::int32_t> (otherGroup->second.entries.size())
                                                                : other.sectionCount();
    resizePinGroup (diffusorSectionsGroupName, count);

    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto& source = other.sections[static_cast<std::size_t> (i)];

        if (auto* target = findGroupParameter (diffusorSectionsGroupName, i, "delayamt"))
            if (const auto* from = source.delayParameter.load (std::memory_order_acquire))
                target->setFloatValue (from->value);
        if (auto* target = findGroupParameter (diffusorSectionsGroupName, i, "g"))
            if (const auto* from = source.gainParameter.load (std::memory_order_acquire))
                target->setFloatValue (from->value);
    }

    // A slot that joined gets 50 ms and 0.5 from the rebuild, then its copied values from the
    // reread; the other order would leave it at those defaults.
    rebuildDiffusorSections();
    rereadSectionsFromParameters();
}

float DiffusorProcessorBase::sectionDelayMs (std::int32_t index) const noexcept
{
    // Checked against the 32 slots, not the section count: with 3 sections, index 5 still gives
    // its slot's 50 ms, while -1 and 32 give 0.
    return index >= 0 && index < maximumSections ? sections[static_cast<std::size_t> (index)].delayMs.get() : 0.0f;
}

float DiffusorProcessorBase::sectionGainSetting (std::int32_t index) const noexcept
{
    return index >= 0 && index < maximumSections ? sections[static_cast<std::size_t> (index)].g.get() : 0.0f;
}

DiffusorRuntimeSnapshot DiffusorProcessorBase::makeDiffusorSnapshot (bool reset) const noexcept
{
    DiffusorRuntimeSnapshot snapshot;
    snapshot.count = std::min (sectionTotal.get(), maximumSections);
    // With no owner graph the rate goes in as 0 and comes back as the 44100 fallback.
    snapshot.sampleRate = effectiveSampleRate (ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : 0.0f);
    snapshot.diffusion = diffusion.get();
    snapshot.size = size.get();
    snapshot.gliderate = gliderate.get();

    for (std::int32_t i = 0; i < snapshot.count; ++i)
    {
        snapshot.delays[static_cast<std::size_t> (i)] = sections[static_cast<std::size_t> (i)].delayMs.get();
        snapshot.gains[static_cast<std::size_t> (i)] = sections[static_cast<std::size_t> (i)].g.get();
    }

    snapshot.reset = reset;
    return snapshot;
}

//==============================================================================
float diffusorGlideCoefficient (float glideRate) noexcept
{
    if (glideRate < 0.0f)
        return 0.00001f;
    // NaN fails both comparisons, so the finiteness test is what turns it into an immediate glide
    // instead of letting it reach the delays.
    if (glideRate >= 0.999f || ! std::isfinite (glideRate))
        return 1.0f;
    // The cube spreads out the slow end: a rate of 0.5 gives 0.00063375 per sample, about 1580
    // samples to cover 63 percent of the way. The small constant keeps a rate of 0 moving.
    return 0.00499f * glideRate * glideRate * glideRate + 0.00001f;
}

float scaledSectionGain (float diffusion, float g) noexcept
{
    // Diffusion 0.91 with g 0.5 gives 0.455; diffusion 1 with g -1 is held at -0.995.
    return std::clamp (diffusion * g, -diffusorLargestSectionGain, diffusorLargestSectionGain);
}

} // namespace Quorvane::Nimbrel::Processors
