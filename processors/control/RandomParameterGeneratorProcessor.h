#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/control/RandomSources.h"
#include "processors/utility/ModulationCableWatch.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Publishes random control values between "min" and "max", every "interval" milliseconds or, once
// "trig" is cabled, on each rising edge of it. Three sources: uniform draws, a triangular
// distribution and smooth gradient noise. Each module draws from its own PCG32 generator seeded
// from its graph's seed and its identity. The current value can be kept as a saved value that the
// host state restores in place of a fresh draw.
//
// Threads: the generator, the countdown, the noise position and the trigger latch belong to the
// audio thread; it also seeds the generator itself, when asked to by a request word, so no other
// thread ever writes generator state it may be reading. Settings and requests are atomic words
// set by the message and compiler threads and taken by the audio thread. Whether "trig" has a
// cable is learned from the cable events on the message thread, never by walking the graph from
// the compiler or audio thread.
class RandomParameterGeneratorProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "RandomParameterGeneratorProcessor";

    enum Source : std::int32_t { uniform = 0, triangular = 1, perlin = 2 };

    explicit RandomParameterGeneratorProcessor (Loomwork::Graph* owner);

    void onConnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void populateContextMenu (const Loomwork::NodeContextMenuQuery& query, std::vector<Loomwork::NodeContextMenuEntry>& entries) override;
    std::optional<Loomwork::NodeContextMenuCommand> createContextMenuCommand (std::string_view commandId,
                                                                             const Loomwork::NodeContextMenuQuery& query) override;
    [[nodiscard]] juce::ValueTree getInstanceState() const override;
    void setInstanceState (const juce::ValueTree& state) override;
    void resetInstanceState() override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void prepare (const std::vector<Uuid>& audioInputIds, const std::vector<Uuid>& audioOutputIds) override;
    void configurePins (const std::vector<Uuid>& modulationInputIds, const std::vector<Uuid>& modulationOutputIds) override;
    void updateControlInputs() noexcept override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    //==============================================================================
    // ICompiledControlSource
    [[nodiscard]] bool advancesOnRequest() const override;
    void bindActivation (ControlActivationBinding binding) override;
    void clearActivation() override;
    bool advance (std::uint32_t elapsedSamples, float sampleRate) noexcept override;
    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void unbindRuntime (const void* runtime) override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    //==============================================================================
    [[nodiscard]] float outputValue() const noexcept { return currentValue.get(); }
    [[nodiscard]] bool hasSavedValue() const noexcept { return hasSaved.load(); }
    [[nodiscard]] float savedValue() const noexcept { return saved.get(); }
    [[nodiscard]] bool isInTriggerMode() const noexcept { return triggerCable.isConnected(); }

    // The interval in samples: never below 1, not cut to whole samples; 44100 Hz stands in for a
    // rate that is not finite or not above 0, and 100 ms for an interval that is not finite.
    [[nodiscard]] static double intervalSamples (float sampleRate, float intervalMs) noexcept;

    // The per-module seed words, from the graph's seed and the module's identity.
    struct Seed
    {
        Pcg32 generator;
        std::uint64_t noiseSeed = 0;
        double noisePosition = 0.0;
    };
    [[nodiscard]] static Seed seedFor (std::uint64_t graphSeed, const Uuid& identity) noexcept;

    // Sets or clears the saved value of `module` (a random generator); false when nothing changed.
    static bool applySavedState (Loomwork::NodeProcessor& module, bool has, float value);

private:
    // Audio thread.
    void ensureSeeded() noexcept;
    void generateValue() noexcept;
    void restartInterval (float sampleRate) noexcept;
    // Compiler and message threads: whether "trig" is cabled now, and the requests a change of
    // mode raises.
    void adoptTriggerMode();

    // Settings (message thread writes, audio thread reads).
    std::atomic<bool> enabled { true };
    std::atomic<std::int32_t> source { uniform };
    RelaxedAtomic<float> minimum { 0.0f }, maximum { 1.0f }, intervalMs { 100.0f };

    RelaxedAtomic<float> currentValue { 0.0f };
    RelaxedAtomic<float> saved { 0.0f };
    std::atomic<bool> hasSaved { false };

    // Requests, taken by the audio thread.
    std::atomic<bool> generateRequest { false }, restartRequest { true }, timerResetRequest { false };
    std::atomic<bool> restored { false };
    std::atomic<bool> reseedRequest { false };

    // The graph's seed as the compiler thread last read it; valid once `hasGraphSeed`.
    std::atomic<std::uint64_t> graphSeed { 0 };
    std::atomic<bool> hasGraphSeed { false };

    // Audio thread only.
    Seed random;
    bool seeded = false;
    double countdown = 0.0;
    std::atomic<bool> latch { false };   // also cleared by the compiler thread while no block runs

    std::atomic<bool> triggerMode { false };   // the mode last adopted
    ModulationCableWatch triggerCable;
    std::atomic<std::int32_t> triggerSlot { -1 };
    Uuid triggerPin;

    Loomwork::Parameter* enabledParameter = nullptr;
    Loomwork::Parameter* sourceParameter = nullptr;
    Loomwork::Parameter* minimumParameter = nullptr;
    Loomwork::Parameter* maximumParameter = nullptr;
    Loomwork::Parameter* intervalParameter = nullptr;
    ControlBindingCell<ControlActivationBinding> activation;
};

} // namespace Quorvane::Nimbrel::Processors
