#pragma once

#include "engine/NodeProcessor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Quorvane::Loomwork
{

// Removes control characters, white space and "." (the endpoint separator) from a node name, and
// cuts it to maximumNameBytes at a code-point boundary.
[[nodiscard]] std::string sanitizeNodeName (std::string text);

// Cleans `base` in place ("Node" when nothing is left) and returns a name no other node of the
// processor's graph carries: base, else base1, base2, ...
[[nodiscard]] std::string makeUniqueNodeName (const NodeProcessor& processor, std::string& base,
                                              const Graph::Node* ignore = nullptr);

// Renames a module to the cleaned `text`. Refused (false) when nothing is left, when the name
// would not change, or when another module of its graph carries it. Otherwise the module's
// appearance callback runs and, in a graph, the listeners are told its pins changed (cable
// endpoint texts name the module).
bool setUniqueName (NodeProcessor& processor, std::string_view text);

class NodeNameIndex;

// Gives a new or cloned module (owner graph set, not yet attached) its identity, a unique name
// and its declared pins and parameters. A reader filling a private graph passes the index of the
// names it has added, so that the name is found without walking the graph.
void initialiseNewNode (NodeProcessor& processor, NodeNameIndex* names = nullptr);

// "Module.pin" -> ("Module", "pin"); the pin part may contain further dots.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> splitCableEndpoint (std::string_view text);

// Resolves the pin part of a saved cable endpoint on one side of a module.
[[nodiscard]] std::optional<Uuid> resolvePinByName (const std::shared_ptr<NodeProcessor>& processor, bool inputSide,
                                                    std::string_view pinText);

[[nodiscard]] std::optional<Uuid> findDefaultNamedPin (const std::shared_ptr<NodeProcessor>& processor, bool inputSide,
                                                       PinKind kind, std::string_view kindWord, std::string_view pinText);

} // namespace Quorvane::Loomwork
