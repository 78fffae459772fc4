#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// What the input and output switches share: a user-sized set of 2..1024 audio pins on one side,
// a single audio pin on the other, and an integer parameter "select" (0 .. pins - 1) naming the
// active pin. A new selection does not jump: the switch fades linearly from the audible pin to
// the selected one over 20 ms of samples; only a reset (`clearBuffers`) snaps to it at once.
// Whatever the order of selections, the selected pin is the one that ends up audible: selecting
// the pin being faded out turns the fade round from where it stands.
//
// Thread contract: the selection is made on whichever thread changes "select" (the message
// thread, or the audio thread's parameter-change batch) and the pin count on the message
// thread; both only post to atomics. The fade state belongs to the audio thread, which picks
// up the latest posted selection at the start of each sample. `prepare` (compiler thread) and
// `clone` touch the fade state too, but only while no plan step runs on the module.
class AudioSwitchBase : public Loomwork::NodeProcessor
{
public:
    static constexpr std::int32_t minimumPins = 2;
    static constexpr std::int32_t maximumPins = 1024;
    static constexpr float fadeTimeSeconds = 0.02f;

    // trunc (20 ms x rate) in 32-bit float: 882 at 44100 Hz, 960 at 48000 Hz; 0 for a rate that
    // is not a positive number.
    [[nodiscard]] static std::uint64_t fadeSamplesFor (float sampleRateHz) noexcept;

    void createPins() override;
    void declarePinsAndParameters() override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onStructuralParameterChanged (const std::string& groupName) override;

    // The name of the variable group: "inputs" or "outputs".
    [[nodiscard]] const std::string& variableGroupName() const noexcept;

    Loomwork::Uuid inputsGroup, selectGroup, outputsGroup;
    Loomwork::Parameter* selectParameter = nullptr;

protected:
    enum class VariableSide { inputs, outputs };

    AudioSwitchBase (Loomwork::Graph* owner, VariableSide variableSide);

    // Audio thread: takes up the latest posted selection when it changed.
    void followRequestedSelection() noexcept;

    // Starts, redirects or turns round a fade toward pin `requested`; ignores a pin that does
    // not exist.
    void requestSwitchTarget (std::int64_t requested) noexcept;

    // The weight of the pin being faded out for this sample; then one sample of the fade passes.
    [[nodiscard]] float takeFadeStep() noexcept;

    // The clone's part after `initialiseNewNode`: pin count, selection, a snap to it, the muted
    // flag, and `nodeStateChanged` for the graph's listeners.
    void copySwitchStateTo (AudioSwitchBase& copy) const;

    // Audio-thread fade state. When `fadeRemaining` is 0, `activeIndex` is the audible pin and
    // `targetIndex` equals it; during a fade `activeIndex` fades out and `targetIndex` in.
    std::uint64_t activeIndex = 0;
    std::uint64_t targetIndex = 0;
    std::uint64_t fadeRemaining = 0;
    std::uint64_t fadeLength = 0;
    std::atomic<std::uint64_t> samplesPerFade { 0 };   // set where the rate is taken up (compiler or audio thread), copied by clones
    std::int64_t appliedSelection = 0;   // the posted selection last taken up

private:
    void postSelection (const Loomwork::Parameter& select) noexcept;
    void turnFadeRound() noexcept;

    const VariableSide side;

    // Posted by the threads that change the selection or the pin count, read by the audio thread.
    std::atomic<std::int64_t> requestedIndex { 0 };
    std::atomic<std::uint64_t> selectableCount { 0 };
};

// Passes one of its audio inputs "in1" .. "in<n>" to its single output.
class InputSwitchProcessor final : public AudioSwitchBase,
                                   public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "InputSwitchProcessor";

    explicit InputSwitchProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;

    // Over spans outside feedback loops: the posted selection taken up as the span's first sample
    // would, then every sample (and every step of a fade) as `processSample` computes it.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

// Sends its single audio input to one of its outputs "out1" .. "out<n>"; the others carry 0.
class OutputSwitchProcessor final : public AudioSwitchBase,
                                    public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "OutputSwitchProcessor";

    explicit OutputSwitchProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;

    // Over spans outside feedback loops: the posted selection taken up as the span's first sample
    // would, then every sample (and every step of a fade) as `processSample` computes it.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

} // namespace Quorvane::Nimbrel::Processors
