#pragma once

#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "processors/nested/SubmodulePortProcessor.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Ties one external pin of a submodule to the inner port module it stands for.
struct SubmoduleBoundaryPort
{
    Loomwork::Uuid externalPinId;   // the pin on the submodule node
    Loomwork::Uuid portNodeId;      // the inner port module
    Loomwork::Uuid portPinId;       // the port module's pin that carries the signal
    SubmodulePortKind portKind = SubmodulePortKind::audioInput;
};

// One inner port module, in port order.
struct SubmodulePort
{
    Loomwork::Uuid nodeId;
    std::shared_ptr<SubmodulePortProcessor> processor;
};

using Serialization::GraphRateSettings;

// The boundary as the compiler reads it: the binding of every port module that has an external
// pin, in port order. Never changed once made; a rebuild makes a new one.
using SubmoduleBoundary = std::vector<SubmoduleBoundaryPort>;

// A module that holds a whole graph. It never processes a sample itself: the compiler flattens
// its inner modules into the plan, joining the cables at its external pins to the cables at the
// matching inner port modules. Everything here belongs to the message thread. The compiler thread
// reads the inner graph under that graph's mutex, and the boundary only through
// `publishedBoundary`, which a rebuild replaces whole under the mutex of the graph that holds the
// submodule: the compiler copies it while it copies that graph.
//
// It listens to its inner graph: modules added, removed or re-pinned there rebuild the external
// pins, and parameter, structure and binding changes are passed on to the graph that holds it, so
// that listeners of the root graph hear about changes at any depth.
class SubmoduleProcessor : public Loomwork::NodeProcessor,
                           public Loomwork::Graph::Listener
{
public:
    explicit SubmoduleProcessor (Loomwork::Graph* owner);
    ~SubmoduleProcessor() override;

    //==============================================================================
    void setOwnerGraph (Loomwork::Graph* graph) override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    void saveCustomState (juce::ValueTree& state) const override;
    void loadCustomState (const juce::ValueTree& state) override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] bool defaultEditorExpanded() const override;
    // "Nested too deeply: not played" while the compiler leaves the inner graph out (see
    // `isNestedTooDeep`), else empty. Any thread.
    [[nodiscard]] std::string problemText() const override;
    // A deep copy: every inner module, cable and editor record, under new identities.
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;

    //==============================================================================
    virtual void onInnerGraphChanged (const Loomwork::GraphEvent& event);
    virtual void onInnerParameterChanged (Loomwork::NodeProcessor& node, const Loomwork::Parameter& parameter,
                                          const std::string& key);

    void onGraphChanged (const Loomwork::GraphEvent& event) override { onInnerGraphChanged (event); }
    void onGraphParameterChanged (Loomwork::NodeProcessor& node, const Loomwork::Parameter& parameter,
                                  const std::string& key) override
    {
        onInnerParameterChanged (node, parameter, key);
    }

    //==============================================================================
    [[nodiscard]] Loomwork::Graph& innerGraph() noexcept { return inner; }
    [[nodiscard]] Loomwork::Graph* nestedGraph() noexcept override { return &inner; }
    [[nodiscard]] const Loomwork::Graph& innerGraph() const noexcept { return inner; }
    [[nodiscard]] const std::vector<SubmoduleBoundaryPort>& boundaryPorts() const noexcept { return boundary; }
    [[nodiscard]] const std::vector<SubmodulePort>& ports() const noexcept { return portList; }
    [[nodiscard]] const SubmoduleBoundaryPort* findBoundaryPort (const Loomwork::Uuid& portNodeId, SubmodulePortKind kind) const;

    // Any thread, holding the mutex of the graph that holds this submodule (or, while it is in no
    // graph, on the message thread). Null until the pins are first built.
    [[nodiscard]] std::shared_ptr<const SubmoduleBoundary> publishedBoundary() const noexcept { return published; }
    // How many boundary ports the last rebuild made. Any thread (an editor's face reads it on the
    // canvas's render thread while the message thread may rebuild).
    [[nodiscard]] std::size_t boundaryPortCount() const noexcept { return publishedPortCount.load (std::memory_order_relaxed); }

    // The inner graph's rate settings and editor records, saved and restored with it.
    GraphRateSettings rateSettings;
    Serialization::NodeDescriptorMap innerDescriptors;
    std::string submoduleName = "Submodule";

    //==============================================================================
    // Derives the external pins from the inner port modules: makes inner names unique, drops
    // pins whose port is gone, adds pins for new ports, renames, and orders both sides by port
    // order. With `notify`, a change calls `pinsChangedCallback` and sends `pinsChanged` to the
    // owner graph.
    void rebuildSubmodulePins (bool notify);

    // Orders the external pins of both sides as `ports` lists them. True when either side's
    // order changed.
    bool allocatePortPins (const std::vector<SubmodulePort>& ports);

    // Replaces this submodule's inner graph, editor records and rate settings with copies of
    // `source`'s, under new identities; the external pins are derived anew. Nested submodules are
    // copied level by level from a list, not by recursion, so a chain of any depth is safe.
    void copyInnerGraphFrom (const SubmoduleProcessor& source);

    // While set, the inner graph's events are ignored (a copy is being filled).
    [[nodiscard]] bool innerEventsSuspended() const noexcept { return suspended; }

    // Set by the compiler when this submodule lies deeper than submodules may nest, so that its
    // inner graph is not played; cleared when a later compile expands it. Any thread.
    [[nodiscard]] bool isNestedTooDeep() const noexcept { return nestedTooDeep.load (std::memory_order_relaxed); }
    void setNestedTooDeep (bool tooDeep) noexcept { nestedTooDeep.store (tooDeep, std::memory_order_relaxed); }

private:
    using CopiedSubmodules = std::unordered_map<const SubmoduleProcessor*, std::shared_ptr<SubmoduleProcessor>>;

    // Points this submodule and its inner graph at `graph`: command parent, context and timing.
    // Unlike `setOwnerGraph` it leaves the inner modules alone.
    void adoptOwner (Loomwork::Graph* graph);
    // A new submodule in `owner` named and muted like this one, with an empty inner graph.
    [[nodiscard]] std::shared_ptr<SubmoduleProcessor> makeEmptyCopy (Loomwork::Graph* owner) const;
    // Copies `source`'s inner level into this one's; nested submodules come from `copies`, already filled.
    void copyInnerLevelFrom (const SubmoduleProcessor& source, const CopiedSubmodules& copies);

    bool ensureUniqueInnerNodeNames();
    std::vector<SubmodulePort> collectSubmodulePorts() const;
    bool removeStaleBoundaryPorts (const std::vector<SubmodulePort>& ports);
    bool createOrUpdateExternalPin (const SubmodulePort& port);
    Loomwork::Uuid addExternalPin (SubmodulePortKind kind, const std::string& pinName, const std::string& label);
    void mirrorPinsIntoOwnerGraph();
    // The bindings of `ports` that have an external pin, in the order of `ports`.
    [[nodiscard]] SubmoduleBoundary bindingsInPortOrder (const std::vector<SubmodulePort>& ports) const;
    void publishBoundary();

    void clearInnerGraph();

    Loomwork::Graph inner;
    bool suspended = false;
    std::vector<SubmoduleBoundaryPort> boundary;
    std::vector<SubmodulePort> portList;
    std::shared_ptr<const SubmoduleBoundary> published;   // see `publishedBoundary`
    std::atomic<std::size_t> publishedPortCount { 0 };     // see `boundaryPortCount`
    std::atomic<bool> nestedTooDeep { false };             // see `isNestedTooDeep`
};

} // namespace Quorvane::Nimbrel::Processors
