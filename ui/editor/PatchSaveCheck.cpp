/*
 * Walks a graph and the graphs nested in it, looking for the first thing that would stop a patch
 * from being written by name. Each scope is locked, its modules are checked and its submodules
 * collected, then its cables are checked and the lock is released. The submodules found go onto a
 * stack and are visited later, so this code does not hold an outer graph's mutex while it takes an
 * inner one's. A check returns an empty optional when all is well and the finished message when
 * not.
 */
#include "ui/editor/PatchSaveCheck.h"

#include "documents/PinEndpointTokens.h"
#include "documents/Utf8Text.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
using Serialization::utf8ToJuce;

// A submodule noted while its parent is locked and visited after that lock is gone. The parent may
// change in between, which is why the pointer shares ownership.
struct NestedScope
{
    std::shared_ptr<const Processors::SubmoduleProcessor> submodule;   // keeps the inner graph alive
    juce::String path;
};

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

juce::String orderMessage (const juce::String& scope, const char* what)
{
    return "The patch was not saved because graph scope " + quoted (scope) + " has an invalid " + what + " sequence.";
}

// Gives "Module.token" for the message, or the pin's id in place of an empty token, so the user
// can tell which end of the cable is at fault.
juce::String endpointText (const Loomwork::NodeProcessor& module, const std::string& token, const Loomwork::Uuid& pin)
{
    return utf8ToJuce (module.name) + "." + (token.empty() ? "<missing pin " + utf8ToJuce (uuids::to_string (pin)) + ">" : utf8ToJuce (token));
}

// The modules of one scope in their order: each listed once and present, each with a name of its
// own after sanitising. The submodules met are added to `nested` in order.
std::optional<juce::String> checkModules (const Loomwork::Graph& graph, const juce::String& scope, std::vector<NestedScope>& nested)
{
    // Equal sizes, together with the presence and duplicate tests in the loop, prove that the
    // order list holds exactly the graph's nodes. Without this test, three nodes with two listed
    // ids would pass and the third would go unnoticed.
    if (graph.nodes.size() != graph.nodeOrder.size())
        return orderMessage (scope, "module-order");

    std::set<Loomwork::Uuid> listed;
    std::set<std::string> names;
    for (const auto& id : graph.nodeOrder)
    {
        const auto node = graph.nodes.find (id);
        if (node == graph.nodes.end() || ! listed.insert (id).second)
            return orderMessage (scope, "module-order");

        // A node that is not a NodeProcessor has no name to check and is skipped here, but a cable
        // attached to it is refused in checkCables.
        const auto module = std::dynamic_pointer_cast<const Loomwork::NodeProcessor> (node->second);
        if (module == nullptr)
            continue;

        // Names are compared in sanitised form, since two that differ as typed can become the same
        // once sanitised.
        const auto name = Loomwork::sanitizeNodeName (module->name);
        if (name.empty())
            return "The patch was not saved because graph scope " + quoted (scope)
                 + " contains a module with no valid name.\n\nGive the module a name, then save again.";

        if (! names.insert (name).second)
            return "The patch was not saved because it is corrupt: graph scope " + quoted (scope) + " contains more than one module named "
                 + quoted (utf8ToJuce (name))
                 + ".\n\nPortable patch cables use module names, so this would create ambiguous or self-connected edges. Rename or remove "
                   "the duplicate module, then save again. If only one copy is visible, the graph contains a hidden duplicate left by an older edit.";

        if (auto submodule = std::dynamic_pointer_cast<const Processors::SubmoduleProcessor> (module))
            nested.push_back ({ std::move (submodule), scope + " / " + utf8ToJuce (name) });
    }
    return std::nullopt;
}

// Null stands both for an id that is not in the graph and for a node that is not a module; the
// cable check treats the two alike.
std::shared_ptr<const Loomwork::NodeProcessor> moduleOf (const Loomwork::Graph& graph, const Loomwork::Uuid& id)
{
    const auto node = graph.nodes.find (id);
    return node != graph.nodes.end() ? std::dynamic_pointer_cast<const Loomwork::NodeProcessor> (node->second) : nullptr;
}

// The cables of one scope, in their order: each listed once and present, both ends on modules
// and both pins nameable.
std::optional<juce::String> checkCables (const Loomwork::Graph& graph, const juce::String& scope)
{
    if (graph.edges.size() != graph.edgeOrder.size())
        return orderMessage (scope, "connection-order");

    std::set<Loomwork::Uuid> listed;
    // The whole list is checked before any cable is read, so the at() in the next loop cannot
    // throw and order faults are reported ahead of cable faults.
    for (const auto& id : graph.edgeOrder)
        if (! graph.edges.contains (id) || ! listed.insert (id).second)
            return orderMessage (scope, "connection-order");

    for (const auto& id : graph.edgeOrder)
    {
        const auto& edge = graph.edges.at (id);
        const auto source = moduleOf (graph, edge.fromNode);
        const auto target = moduleOf (graph, edge.toNode);
        if (source == nullptr || target == nullptr)
            return "The patch was not saved because graph scope " + quoted (scope) + " contains cable " + utf8ToJuce (uuids::to_string (edge.id))
                 + " whose source or target module is missing.";

        // An empty token means the pin cannot be named in a patch. Both ends are looked up before
        // either is judged, so the message can show the whole cable.
        const auto sourceToken = Serialization::pinEndpointToken (*source, false, edge.fromPin);
        const auto targetToken = Serialization::pinEndpointToken (*target, true, edge.toPin);
        if (sourceToken.empty() || targetToken.empty())
            return "The patch was not saved because a cable cannot be serialized safely in graph scope " + quoted (scope) + ".\n\n"
                 + endpointText (*source, sourceToken, edge.fromPin) + " -> " + endpointText (*target, targetToken, edge.toPin)
                 + "\n\nThe live graph was left unchanged.";
    }
    return std::nullopt;
}

std::optional<juce::String> checkScope (const Loomwork::Graph& graph, const juce::String& scope, std::vector<NestedScope>& nested)
{
    // One lock covers both checks, so the cables are compared with the same set of modules that
    // was just checked.
    const std::scoped_lock lock (graph.mutex);
    if (auto problem = checkModules (graph, scope, nested))
        return problem;
    return checkCables (graph, scope);
}
} // namespace

// Depth first without recursion: a scope's own checks, then each of its submodules' scopes in
// module order, each with everything below it before the next.
bool validatePatchForSave (const Loomwork::Graph* graph, const juce::String& scopePath, juce::String& message)
{
    if (graph == nullptr)
    {
        message = "The patch graph is missing.";
        return false;
    }

    // The owner keeps a nested graph alive while its raw pointer waits here. It is null for the
    // outermost graph, which the caller must keep alive during the call.
    struct Pending
    {
        const Loomwork::Graph* graph;
        juce::String path;
        std::shared_ptr<const Processors::SubmoduleProcessor> owner;
    };
    std::vector<Pending> pending { { graph, scopePath, nullptr } };
    std::set<const Loomwork::Graph*> checked;   // a graph reached twice is checked once, and a cycle ends

    while (! pending.empty())
    {
        // The entry is moved out before the pop, and its owner then holds the graph until this
        // round ends, even when the push below reallocates the vector.
        const auto scope = std::move (pending.back());
        pending.pop_back();
        if (! checked.insert (scope.graph).second)
            continue;

        std::vector<NestedScope> nested;
        if (auto problem = checkScope (*scope.graph, scope.path, nested))
        {
            message = *problem;
            return false;
        }
        // Pushed in reverse because the stack hands back the last entry first: for submodules A
        // and B, B is pushed and then A, so A and everything below it is checked before B.
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
            pending.push_back ({ &it->submodule->innerGraph(), it->path, it->submodule });
    }
    // The message is left untouched on success, so only the return value tells whether the patch
    // passed.
    return true;
}

} // namespace Quorvane::Nimbrel::Plugin
