#pragma once

#include "engine/Graph.h"
#include "engine/NodeContextMenu.h"
#include "engine/Parameter.h"
#include "engine/PinGroups.h"
#include "engine/VariableGroups.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct GraphViewTheme;

namespace juce { class Component; }

namespace Quorvane::Loomwork
{

// Channel pointers of one block for modules that process whole blocks.
struct SampleBlock
{
    const float* const* inputs = nullptr;
    std::uint32_t numInputs = 0;
    float* const* outputs = nullptr;
    std::uint32_t numOutputs = 0;
    std::uint32_t numSamples = 0;
};

// Bits of `nodeFlags`.
namespace NodeFlags
{
    inline constexpr std::uint32_t signalSource = 0x01;
    inline constexpr std::uint32_t parameterDriver = 0x02;
    inline constexpr std::uint32_t signalSink = 0x04;
    inline constexpr std::uint32_t rateAdaptive = 0x08;
    inline constexpr std::uint32_t advancesControlOutputs = 0x10;
    inline constexpr std::uint32_t usesTransport = 0x20;
    inline constexpr std::uint32_t needsTickTransport = 0x40;
} // namespace NodeFlags

// Bits of `statusFlags`.
namespace NodeStatus
{
    inline constexpr std::uint32_t hostAutomationAssigned = 0x2;
} // namespace NodeStatus

enum class PinSide { input, output };

// One group of per-pin sample accumulators (audio or modulation). An input is current for the
// running cycle when its stamp equals `generation`: the first delivery of a cycle overwrites,
// later ones sum, and an input that receives nothing keeps its last value.
struct SampleAccumulators
{
    std::vector<float> inputs;
    std::vector<float> outputs;
    std::vector<std::int32_t> inputStamps;
    std::int32_t generation = 1;

    std::vector<Uuid> inputIds;
    std::vector<Uuid> outputIds;
    std::unordered_map<Uuid, std::uint32_t> inputIndex;
    std::unordered_map<Uuid, std::uint32_t> outputIndex;

    void adoptLayout (const std::vector<Uuid>& newInputIds, const std::vector<Uuid>& newOutputIds);
    void clear() noexcept;

    void beginCycle() noexcept
    {
        // Counts on with 32-bit wrap-around; on reaching 0 every stamp is forgotten rather than
        // risk a false match.
        generation = static_cast<std::int32_t> (static_cast<std::uint32_t> (generation) + 1u);

        if (generation == 0)
        {
            std::fill (inputStamps.begin(), inputStamps.end(), 0);
            generation = 1;
        }
    }

    void accumulate (std::uint32_t index, float value) noexcept
    {
        if (index >= inputs.size())
            return;

        if (inputStamps[index] == generation)
        {
            inputs[index] += value;
        }
        else
        {
            inputs[index] = value;
            inputStamps[index] = generation;
        }
    }

    [[nodiscard]] float readOutput (std::uint32_t index) const noexcept
    {
        return index < outputs.size() ? outputs[index] : 0.0f;
    }
};

// The base of every module: pins, parameters, parameter dispatch, and the accumulators
// through which the compiled plan moves samples. Declaration and parameter members belong to
// the message thread; the accumulators and the per-sample operations to the audio thread.
class NodeProcessor : public Graph::Node,
                      public std::enable_shared_from_this<NodeProcessor>
{
public:
    explicit NodeProcessor (Graph* owner);
    ~NodeProcessor() override;

    //==============================================================================
    // Graph node hooks
    void setOwnerGraph (Graph* graph) override;
    bool acceptsConnection (Graph* graph, const Graph::Pin& source, const Graph::Pin& target) override;

    //==============================================================================
    // Identity and editor-facing description
    [[nodiscard]] virtual std::string displayName() const = 0;
    [[nodiscard]] virtual std::string shortName() const;
    [[nodiscard]] virtual std::string typeName() const = 0;
    [[nodiscard]] virtual bool isDeletable() const;
    [[nodiscard]] virtual std::uint32_t nodeFlags() const;
    virtual void populateContextMenu (const NodeContextMenuQuery& query, std::vector<NodeContextMenuEntry>& entries);
    virtual std::optional<NodeContextMenuCommand> createContextMenuCommand (std::string_view commandId, const NodeContextMenuQuery& query);

    //==============================================================================
    // State beyond parameters
    virtual void saveCustomState (juce::ValueTree& state) const;
    virtual void loadCustomState (const juce::ValueTree& state);
    [[nodiscard]] virtual bool isHiddenParameter (std::string_view key) const;
    [[nodiscard]] virtual juce::ValueTree getInstanceState() const;
    virtual void setInstanceState (const juce::ValueTree& state);
    virtual void resetInstanceState();
    virtual void refreshDerivedValues();

    //==============================================================================
    // Inline editor
    [[nodiscard]] virtual std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const;
    [[nodiscard]] virtual bool defaultEditorExpanded() const;
    [[nodiscard]] virtual int connectionSourceClass (const Graph::Pin& pin) const;
    [[nodiscard]] virtual std::shared_ptr<NodeProcessor> clone() const = 0;
    // The graph this module holds inside it (a submodule), or null.
    [[nodiscard]] virtual Graph* nestedGraph() noexcept;
    // Returns a new component owned by the caller, or null when the module has no inline editor.
    [[nodiscard]] virtual juce::Component* createEditor (const GraphViewTheme& theme);

    //==============================================================================
    // Processing (audio thread unless stated otherwise)

    // Compiler thread, while no plan step uses this node: adopts the audio pin layout.
    virtual void prepare (const std::vector<Uuid>& audioInputIds, const std::vector<Uuid>& audioOutputIds);
    virtual void clearBuffers();
    virtual void resetState();
    virtual void beginAudioInputCycle() noexcept;
    virtual void accumulateAudioInput (std::uint32_t index, float value) noexcept;
    [[nodiscard]] virtual float readAudioOutput (std::uint32_t index) const noexcept;
    [[nodiscard]] virtual std::uint32_t processingBlockSize() const;
    [[nodiscard]] virtual bool usesBlockProcessing() const;
    [[nodiscard]] virtual std::uint32_t processingLatency() const;
    virtual void processSample() noexcept;
    virtual void onTransportChanged (const TransportSnapshot& transport);
    virtual void processSampleBlock (const SampleBlock& block);
    // Compiler thread, while no plan step uses this node: adopts the modulation pin layout.
    virtual void configurePins (const std::vector<Uuid>& modulationInputIds, const std::vector<Uuid>& modulationOutputIds);
    // Compiler thread, while no plan step uses this node: how many samples each `processSample`
    // stands for (the control divider when the plan runs a rate-adaptive module at the control
    // tick, else 1), for modules whose time constants count steps.
    virtual void prepareStepLength (std::uint32_t samplesPerStep);
    virtual void beginModulationInputCycle() noexcept;
    virtual void accumulateModulationInput (std::uint32_t index, float value) noexcept;
    [[nodiscard]] virtual float readModulationOutput (std::uint32_t index) const noexcept;
    virtual void updateControlInputs() noexcept;

    //==============================================================================
    // Declaration (message thread)
    virtual void createParameters();
    virtual void declarePinsAndParameters();
    virtual void createPins() = 0;
    virtual void onStructuralParameterChanged (const std::string& groupName);
    virtual void onParameterChanged (Parameter* parameter, std::int32_t origin);
    [[nodiscard]] virtual bool isStructuralParameter (Parameter* parameter);

    struct ParameterChange
    {
        Parameter* parameter = nullptr;
        std::int32_t origin = 0;
    };

    virtual void onParametersChanged (const ParameterChange* changes, std::size_t count);
    virtual void onPinAdded (Uuid pinId, PinKind kind, PinDirection direction);
    virtual void onPinRemoved (Uuid pinId, PinKind groupKind);
    virtual void onLinkedParameterChanged (Uuid outputPinId, float value);

    //==============================================================================
    // Parameters
    Parameter* addParameter (ParameterDescriptor descriptor);
    Parameter* addGroupedParameter (ParameterDescriptor descriptor, Uuid pinGroupId);
    Parameter* addFloatParameter (const std::string& key, const std::string& name, const std::string& unit,
                                  float minimum, float maximum, float defaultValue);
    Parameter* addFloatParameter (const std::string& key, const std::string& name, const std::string& unit,
                                  bool createPin, float minimum, float maximum, float defaultValue);
    Parameter* addIntParameter (const std::string& key, const std::string& name, std::int32_t minimum,
                                std::int32_t maximum, std::int32_t defaultValue, bool createPin);
    Parameter* addIntRangeParameter (const std::string& key, const std::string& name, std::int32_t minimum,
                                     std::int32_t maximum, std::int32_t defaultValue);
    Parameter* addToggleParameter (const std::string& key, const std::string& name, bool defaultValue);
    Parameter* addTextParameter (const std::string& key, const std::string& name, const std::string& defaultText);
    Parameter* addChoiceParameter (const std::string& key, const std::string& name, std::vector<ChoiceOption> options,
                                   std::int32_t defaultValue, const std::string& optionSetName, bool createPin);
    Parameter* addChoiceParameterWithOptions (const std::string& key, const std::string& name, std::vector<ChoiceOption> options,
                                              std::int32_t defaultValue, const std::string& optionSetName);

    [[nodiscard]] Parameter* findParameter (std::string_view key);
    // Message thread: moves a parameter to `retiredParameters` (its address stays valid).
    void retireParameter (const std::string& key);
    [[nodiscard]] const Parameter* findParameter (std::string_view key) const;
    [[nodiscard]] Parameter* findGroupParameter (const std::string& groupName, std::int32_t index, const std::string& templateKey);
    [[nodiscard]] std::int32_t variableGroupCount (const std::string& groupName) const;
    static bool copyParameterValue (const NodeProcessor& source, const std::string& key, NodeProcessor& destination);

    // Tells the module, and for user edits the graph's listeners and the modules that feed the
    // parameter's pin.
    void dispatchParameterChange (Parameter* parameter, std::int32_t origin);

    //==============================================================================
    // The structure lock of the graph this module is in (Graph::lockStructure), which every
    // operation of this class that adds or removes pins, pin groups, parameters or variable-group
    // entries holds; an empty lock for a module in no graph, which no compiler reads.
    [[nodiscard]] StructureLock lockStructure() const;

    //==============================================================================
    // Pins and pin groups (message thread; callers of a node in a graph send pinsChanged)
    Uuid addPinGroup (PinSide side, const std::string& name, const std::string& displayName, bool groupFlag,
                      PinKind kind, bool declared, std::int32_t minPins, std::int32_t maxPins);
    void insertPinGroupOrdered (PinSide side, Uuid groupId);
    Uuid builtinInputPinGroup (PinKind kind);
    Uuid builtinOutputPinGroup (PinKind kind);
    Uuid addPin (PinDirection direction, Uuid groupId, PinKind kind, const std::string& name, const std::string& displayName);
    Uuid addInputPin (PinKind kind, Uuid groupId);
    Uuid addOutputPin (PinKind kind, Uuid groupId);
    Uuid addBuiltinInputPin (PinKind kind);
    Uuid addBuiltinOutputPin (PinKind kind);
    void removePin (PinSide side, Uuid pinId);
    void rebuildPinLocationMap (PinSide side);
    bool applyBuiltinPinOrder (PinSide side, const std::vector<Uuid>& order);
    void refreshPinLayout();
    void addPortDeclaration (const std::string& name, const std::string& label, std::int32_t firstInteger,
                             std::int32_t secondInteger, bool firstFlag, bool secondFlag);

    //==============================================================================
    // Variable groups (message thread): user-sized sets of identical entries
    void addVariableGroup (VariableGroupDescriptor descriptor);
    void resizePinGroup (const std::string& groupName, std::int32_t requestedCount);
    void appendVariableGroupEntry (VariablePinGroup& group);
    void removeLastVariableGroupEntry (VariablePinGroup& group);
    void rebuildVariableGroupPorts (VariablePinGroup& group);
    // Entries keep their pins, cables and parameter keys; what moves is the parameter values. Both
    // work in blocks of the group's step, or of what its bound lets through when that is fewer,
    // add and delete entries only at the end, and answer whether the entry count changed (false
    // for a missing group or at the bound). Callers then call `pinsChangedCallback`.
    // Takes out the block holding `index`: later entries' values move down, the last entries go
    // with their pins, cables and parameters.
    bool removeVariableGroupEntry (const std::string& groupName, std::int32_t index);
    // Opens a block at `index` (clamped to 0..count): entries from there take the values of the
    // entries before them, so the block repeats them; new entries come at the end.
    bool insertVariableGroupEntry (const std::string& groupName, std::int32_t index);
    // A group's parameter values: one row per entry, one value per member in member order (void
    // for a pin member or a parameter the entry lacks), typed as parameterValueAsVar types them.
    using VariableGroupValues = std::vector<std::vector<juce::var>>;
    [[nodiscard]] VariableGroupValues captureVariableGroupValues (const VariablePinGroup& group);
    // Writes rows into the entries of the same index through the clamping setters, telling nobody;
    // void values and rows past the last entry change nothing.
    void applyVariableGroupValues (const VariablePinGroup& group, const VariableGroupValues& values);
    // Brings a group back to an earlier count (within its bounds) and values, as one structural
    // change. False for a missing group.
    bool restoreVariableGroup (const std::string& groupName, std::int32_t count, const VariableGroupValues& values);
    // Resolves "group.entry.member" texts such as "inputs.in3.gain" to a pin.
    [[nodiscard]] std::optional<Uuid> resolveVariableGroupEndpoint (std::string_view endpoint) const;

    //==============================================================================
    // Audio-thread commands
    bool submitAudioThreadCommandForThis (std::function<void (NodeProcessor&)> apply);

    //==============================================================================
    // Status shown by the editor
    void setStatusFlags (std::uint32_t newFlags);

    // A sentence for the user when the module cannot do its work (a buffer it was refused), shown
    // with the module; empty while all is well. Any thread but the audio thread.
    [[nodiscard]] virtual std::string problemText() const;

    //==============================================================================
    Graph* ownerGraph = nullptr;

    std::map<std::string, Parameter, std::less<>> parameters;

    // Parameters taken out of `parameters` (a variable group shrank). A compiled runtime may still
    // hold their address and write to them on the audio thread, and it keeps this module alive,
    // so they stay here, at the same address, for the module's lifetime; a later parameter of the
    // same key and shape takes the record back instead of growing the list.
    std::vector<decltype (parameters)::node_type> retiredParameters;
    std::unordered_map<Uuid, std::string> pinParameterKeys;
    std::vector<std::string> parameterOrder;
    std::unordered_map<std::string, VariablePinGroup> variableGroups;
    std::vector<std::string> variableGroupOrder;
    std::vector<PortDeclaration> portDeclarations;
    std::vector<std::string> pinnedParameterKeys;

    std::vector<Uuid> inputGroupOrder, outputGroupOrder;
    std::unordered_map<Uuid, PinGroup> inputGroups, outputGroups;
    std::unordered_map<Uuid, PinLocation> inputPinLocations, outputPinLocations;
    Uuid builtinInputGroupId, builtinOutputGroupId;
    std::uint32_t inputPinCount = 0, outputPinCount = 0;

    std::uint32_t statusFlags = 0;
    std::function<void()> statusChangedCallback;
    std::function<void()> pinsChangedCallback;
    // Installed by the node's editor component: the module's name, look or content (a curve, a
    // list) changed, so the node is re-measured, laid out and repainted. Message thread.
    std::function<void()> appearanceChangedCallback;

    SampleAccumulators audio;        // audio-kind pins
    SampleAccumulators modulation;   // modulation-kind pins

private:
    struct SideState;
    [[nodiscard]] SideState side (PinSide which);
    void renumberPins (PinSide which);
    // After entries came or went: labels, pin maps, parameter-pin bindings, and the module told.
    void finishVariableGroupResize (VariablePinGroup& group);
    Uuid builtinPinGroup (PinSide which, PinKind kind);
};

} // namespace Quorvane::Loomwork
