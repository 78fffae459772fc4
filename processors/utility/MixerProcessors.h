#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/MixerChannels.h"
#include "processors/utility/PublishedTable.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// What the three mixers share: a user-sized "inputs" group (1..50 entries, each an audio input
// "in<n>" with its own gain "inputs[<n>].gain" in dB, -100..0, default -3, plus pans for the
// stereo and surround mixers) and a channel table with one record per entry, holding the linear
// gains `processSample` multiplies by.
//
// Thread contract: the table is rebuilt on the message thread (declaration, a change of the
// entry count, clone) and on the compiler thread (`prepare`, while no plan step runs), never two
// at once; each rebuild publishes a whole new table (see `PublishedTable`) and frees replaced
// tables off the audio thread. `processSample` runs on the audio thread and only reads the
// current table. `onParameterChanged` may run on any thread, the audio thread included: it
// rewrites the atomic floats of one record in place, allocating nothing.
template <typename Channel>
class MixerBase : public Loomwork::NodeProcessor
{
public:
    static constexpr std::int32_t minimumInputs = 1;
    static constexpr std::int32_t maximumInputs = 50;

    explicit MixerBase (Loomwork::Graph* owner);

    void createPins() override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onStructuralParameterChanged (const std::string& groupName) override;

    // Rebuilds the channel table from the "inputs" group (empty when the group is missing).
    void rebuildMixerChannels();

    // Message thread. The record stays valid until the next rebuild.
    [[nodiscard]] std::size_t channelCount() const noexcept;
    [[nodiscard]] const Channel* channelAt (std::size_t index) const noexcept;
    [[nodiscard]] std::size_t retiredTableCount() const noexcept { return channels.retiredCount(); }

protected:
    // Registers the "inputs" group: per entry an audio pin in `inputsGroupId` and the given
    // parameter templates, in order.
    void declareInputsGroup (Loomwork::Uuid inputsGroupId, std::vector<Loomwork::VariableGroupTemplate> parameterTemplates);

    // The clone's part after `initialiseNewNode`: the source's entry count and values, a fresh
    // table, the muted flag, and `nodeStateChanged` for the graph's listeners.
    void copyMixerStateTo (MixerBase& copy) const;

    PublishedTable<Channel> channels;
};

// Sums its inputs, each at its own gain, to one output.
class MixerProcessor final : public MixerBase<MixerChannel>,
                             public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "MixerProcessor";

    explicit MixerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void declarePinsAndParameters() override;
    void processSample() noexcept override;

    // Outside loops the plan runs it over spans (the table read once), inside them it carries
    // input 0 in a register; the sums are added in the per-sample order.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
    [[nodiscard]] bool processesCarriedSamples() const noexcept override { return true; }
    [[nodiscard]] float processCarriedSample (float input) noexcept override;

    Loomwork::Uuid inputsGroup, gainsGroup, outputsGroup;
};

// Sums its inputs to a left and a right output, each input at its own gain and constant-power
// pan ("inputs[<n>].pan", -1..1, default 0).
class StereoMixerProcessor final : public MixerBase<StereoMixerChannel>,
                                   public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "StereoMixerProcessor";

    explicit StereoMixerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void declarePinsAndParameters() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void processSample() noexcept override;

    // Over spans outside loops, as `MixerProcessor`.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    Loomwork::Uuid inputsGroup, channelControlsGroup, outputsGroup;
};

// Sums its inputs to four outputs (front left, front right, rear left, rear right), each input
// at its own gain, left/right pan "inputs[<n>].lrpan" and front/rear pan "inputs[<n>].frpan"
// (-1 rear .. 1 front), both constant-power.
class SurroundMixerProcessor final : public MixerBase<SurroundMixerChannel>
{
public:
    static constexpr std::string_view registeredTypeName = "SurroundMixerProcessor";

    explicit SurroundMixerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void declarePinsAndParameters() override;
    void processSample() noexcept override;

    Loomwork::Uuid inputsGroup, gainsGroup, lrPansGroup, frPansGroup;
};

extern template class MixerBase<MixerChannel>;
extern template class MixerBase<StereoMixerChannel>;
extern template class MixerBase<SurroundMixerChannel>;

} // namespace Quorvane::Nimbrel::Processors
