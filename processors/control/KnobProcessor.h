#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/PublishedTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A proxy control with no value of its own: cabled from its output to a parameter pin of another
// module, it stands for that parameter. Its panel shows and edits the linked parameter,
// quantised by "step"; at each control-runtime build its output carries the linked parameter's
// value to every parameter it is cabled to.
//
// Threads: the link is learned on the message thread from the cable events (and from a walk of
// the cables, under the graph's lock, in `refreshDerivedValues`) and published whole. It holds
// the linked module alive, and with it the parameter's record, which a module keeps at the same
// address for its lifetime even when a group entry that owned it is removed. The compiler and
// audio threads only read the published link and the parameter's shared value: they never look
// anything up in a graph or a parameter map, and a deleted module or group entry can never
// leave them with a dangling pointer. A replaced link is freed on the message thread.
class KnobProcessor final : public Loomwork::NodeProcessor, public ISteppable, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "KnobProcessor";
    static constexpr std::string_view boundValueKey = "__bound";
    static constexpr float stepLimit = 1000.0f;

    explicit KnobProcessor (Loomwork::Graph* owner);

    //==============================================================================
    void onConnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onLinkedParameterChanged (Uuid outputPinId, float value) override;

    //==============================================================================
    // ICompiledControlSource
    // The linked parameter's current value; 0 while unlinked.
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    // ISteppable
    [[nodiscard]] const Loomwork::Parameter* stepParameter() const override;
    [[nodiscard]] Loomwork::Parameter* stepParameter() override;

    //==============================================================================
    // The linked parameter as the panels address it ("__bound"); message thread.
    [[nodiscard]] bool isLinked() const;
    [[nodiscard]] std::string linkedKey() const;
    // The identity of the linked module; none while unlinked.
    [[nodiscard]] std::optional<Uuid> linkedModuleId() const;
    [[nodiscard]] std::optional<float> boundValue() const;
    // What a panel shows of the linked parameter: its range, value, name (the key when it has no
    // display name) and unit; none while unlinked.
    struct LinkedParameterView
    {
        float minimum = 0.0f, maximum = 1.0f, value = 0.0f;
        std::string name, unit;
    };
    [[nodiscard]] std::optional<LinkedParameterView> linkedParameterView() const;
    // The linked module (held while the caller keeps it) and the key of its parameter; none while
    // unlinked. For a caller that records the change against that module itself.
    struct LinkedTarget
    {
        std::shared_ptr<Loomwork::NodeProcessor> module;
        std::string key;
    };
    [[nodiscard]] std::optional<LinkedTarget> linkedTarget() const;
    // Sets the linked parameter as a user edit would, quantised by "step". Returns whether the
    // value changed; false when unlinked.
    bool setBoundValue (float value);

    // `value` on the grid of `step` counted from `minimum` (halves away from zero), within the
    // range; unchanged for a step of 0 or less.
    [[nodiscard]] static float quantise (float value, float step, float minimum, float maximum) noexcept;

private:
    struct Link
    {
        std::shared_ptr<Loomwork::NodeProcessor> module;   // keeps `parameter`'s record alive
        Loomwork::Parameter* parameter = nullptr;
        Uuid pin;
        std::string key;
    };

    void linkTo (const std::shared_ptr<Node>& peer, const Uuid& peerPin);
    void unlink();
    void publishLink (std::unique_ptr<std::vector<Link>> link);
    void notifyAppearance();

    PublishedTable<Link> link;   // none or one record; written on the message thread only
    Loomwork::Parameter* step = nullptr;
    float declaredStep = 0.0f;   // the declaration's default for "step" (a clone's source value)
};

} // namespace Quorvane::Nimbrel::Processors
