#pragma once

#include "documents/GraphLoadReport.h"
#include "engine/Graph.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace Quorvane::Nimbrel::Serialization
{

// Connection key ("<source id>.<token>\n<target id>.<token>") -> {source text, target text},
// the texts naming the modules as the user sees them.
using ConnectionKeyMap = std::unordered_map<std::string, std::pair<std::string, std::string>>;

// Message thread. Moves the staging graph's modules, pins and cables into `destination` in one
// step under both graph mutexes; the destination's previous content is destroyed after the
// locks are released. Sends no graph events.
void publishStagingGraph (Loomwork::Graph& staging, Loomwork::Graph& destination);

// The graph's nameable connections, under its mutex.
[[nodiscard]] ConnectionKeyMap collectConnectionKeys (Loomwork::Graph& graph);

// Reports every connection lost or gained by the publication as an issue of `report`, and
// lowers its restored-connection count by one per lost connection (never below 0).
void verifyPublishedConnections (const ConnectionKeyMap& before, Loomwork::Graph& destination,
                                 GraphLoadReport& report, const std::string& scope);

} // namespace Quorvane::Nimbrel::Serialization
