#pragma once

#include "processors/control/ControlSourceInterfaces.h"
#include "processors/utility/PublishedTable.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace Quorvane::Nimbrel::Processors
{

// Fans one control value "in" out to 1..32 outputs, each with its own transfer. Both modules are
// pure pull sources: every output is computed from the current parameter values when the
// runtime reads it; they never publish.
//
// Threads: the output list (each output's pin and its two parameters) is rebuilt on the message
// thread when the output count changes and published whole, so a read-back on the audio thread
// never walks a list being resized. The parameters themselves are shared words.
class MultiOutputControlBase : public Loomwork::NodeProcessor, public ICompiledControlSource
{
public:
    static constexpr std::int32_t maximumOutputs = 32;

    struct Design
    {
        std::string_view typeName;
        std::string_view displayName;
        std::string_view entryGroupKey, entryGroupName;     // the per-output parameter pins
        std::string_view firstKey, secondKey;
        float firstDefault, secondDefault;
        float inputMaximumDefault;
    };

    MultiOutputControlBase (Loomwork::Graph* owner, const Design& design);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void declarePinsAndParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void clearControlOutputBindings() override;
    void unbindRuntime (const void* runtime) override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    // The ids of the output pins, in entry order (message thread).
    [[nodiscard]] std::vector<Uuid> outputPinIds() const;
    [[nodiscard]] std::size_t retiredOutputLists() const noexcept { return outputs.retiredCount(); }

protected:
    struct OutputEntry
    {
        Uuid pin;
        const Loomwork::Parameter* a = nullptr;
        const Loomwork::Parameter* b = nullptr;
    };

    struct InputSettings
    {
        const Loomwork::Parameter* in = nullptr;
        const Loomwork::Parameter* inMinimum = nullptr;
        const Loomwork::Parameter* inMaximum = nullptr;
    };

    // The value of one output for the current input; any thread.
    [[nodiscard]] virtual float transfer (const InputSettings& input, const OutputEntry& entry) const noexcept = 0;

    // Message thread: copies the source's input and per-output values into this new module.
    void copySettingsFrom (const MultiOutputControlBase& source);

private:
    void rebuildOutputEntries();
    void applyInputRange();

    const Design& design;
    std::atomic<const Loomwork::Parameter*> inParameter { nullptr }, inMinimumParameter { nullptr }, inMaximumParameter { nullptr };
    PublishedTable<OutputEntry> outputs;

    // Written by the runtime build; nothing is ever pushed through them (pull source).
    std::unordered_map<Uuid, ControlOutputBinding> bindings;
    mutable std::mutex bindingsMutex;
};

// Output i = in × mult_i + offset_i.
class MultiOutputScaler final : public MultiOutputControlBase
{
public:
    static constexpr std::string_view registeredTypeName = "MultiOutputScaler";

    explicit MultiOutputScaler (Loomwork::Graph* owner);
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

private:
    [[nodiscard]] float transfer (const InputSettings& input, const OutputEntry& entry) const noexcept override;
};

// Output i = min_i + (max_i − min_i) × t, where t is "in" normalised against inmin..inmax and
// held to 0..1 (inmin above inmax maps the input falling).
class MultiOutputRangeMapper final : public MultiOutputControlBase
{
public:
    static constexpr std::string_view registeredTypeName = "MultiOutputRangeMapper";

    explicit MultiOutputRangeMapper (Loomwork::Graph* owner);
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

private:
    [[nodiscard]] float transfer (const InputSettings& input, const OutputEntry& entry) const noexcept override;
};

} // namespace Quorvane::Nimbrel::Processors
