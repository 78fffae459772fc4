#pragma once

#include "processors/control/ControlCurve.h"
#include "processors/control/ControlOutputPort.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Shapes one control value through a user-drawn transfer curve: "in" is normalised against
// inputmin..inputmax, looked up on a curve of 2..32 points with seven segment shapes, mapped onto
// outputmin..outputmax and published at "out". The curve is saved as the custom state "curve".
//
// Threads: the curve exists three times. The model curve belongs to the editor's threads (under
// a mutex the audio thread never takes); an edit reaches the audio thread whole as the pending
// curve, through a one-byte handoff that the audio thread only tries once per tick; the active
// curve is read and written by the audio thread alone. Inputs, output and flags are atomic words.
class CurveControlProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "CurveControlProcessor";

    explicit CurveControlProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void saveCustomState (juce::ValueTree& state) const override;
    void loadCustomState (const juce::ValueTree& state) override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    //==============================================================================
    // ICompiledControlSource
    [[nodiscard]] bool advancesOnRequest() const override;
    bool advance (std::uint32_t elapsedSamples, float sampleRate) noexcept override;
    void bindActivation (ControlActivationBinding binding) override;
    void clearActivation() override;
    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void unbindRuntime (const void* runtime) override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    //==============================================================================
    // The editor's entry point (never the audio thread): normalises the curve and, when it
    // differs from the model, hands it to the audio thread and asks to be advanced.
    void setCurve (CurveState curve);
    // A copy of the model curve; editor threads.
    [[nodiscard]] CurveState modelCurve() const;
    // Counts the model's changes, so that an editor copies the curve only when it moved.
    [[nodiscard]] std::uint64_t curveVersion() const noexcept { return version.load(); }
    // The input and the four range values as the module last took them; any thread.
    [[nodiscard]] CurveInputs currentInputs() const noexcept;

private:
    // Off the audio thread, before the module runs: replaces the model and hands it over.
    void installCurve (const CurveState& curve);
    void handOver (const CurveState& curve) noexcept;
    void announceCurveChange();
    [[nodiscard]] RelaxedAtomic<float>* cacheFor (const Loomwork::Parameter* parameter) noexcept;
    void afterInputChange (std::int32_t origin, bool publishNow) noexcept;

    Loomwork::Parameter* inParameter = nullptr;
    Loomwork::Parameter* inputMinimumParameter = nullptr;
    Loomwork::Parameter* inputMaximumParameter = nullptr;
    Loomwork::Parameter* outputMinimumParameter = nullptr;
    Loomwork::Parameter* outputMaximumParameter = nullptr;

    RelaxedAtomic<float> in { 0.0f }, inputMinimum { 0.0f }, inputMaximum { 1.0f }, outputMinimum { 0.0f }, outputMaximum { 1.0f };
    RelaxedAtomic<float> outputValue { 0.0f };
    std::atomic<bool> inputDirty { false };
    ControlBindingCell<ControlActivationBinding> activation;

    mutable std::mutex curveMutex;   // guards `model`; never taken on the audio thread
    CurveState model = CurveState::defaultCurve();
    std::atomic<std::uint64_t> version { 1 };
    CurveState active = CurveState::defaultCurve();   // audio thread
    CurveState pending = CurveState::defaultCurve();  // only while `handoff` is held
    std::atomic<bool> handoff { false };
    std::atomic<bool> pendingCurve { false };
};

} // namespace Quorvane::Nimbrel::Processors
