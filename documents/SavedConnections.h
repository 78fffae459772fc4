#pragma once

#include "documents/GraphLoadReport.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// Whether a saved cable may exist in a staging graph; `message` says why not.
struct SavedConnectionResult
{
    bool ok = false;
    std::string message;
};

// One saved cable as a reader hands it over, before its modules and pins are looked up.
struct SavedEdge
{
    std::string sourceModule;   // key into the reader's module map: a name (JSON) or identity text (tree)
    std::string sourcePin;      // a pin token (JSON) or a pin state key (tree)
    std::string targetModule;
    std::string targetPin;
    std::string sourceText;     // the endpoints as messages show them
    std::string targetText;
    std::optional<Loomwork::Uuid> edgeId;   // the saved cable identity (tree form)
    bool pinsAreStateKeys = false;
};

// The restored modules of one graph scope, by the key the saved cables use.
using RestoredModuleMap = std::unordered_map<std::string, std::shared_ptr<Loomwork::NodeProcessor>>;

// The cables of a staging graph by their pins, kept beside it while a reader adds cables, so
// that the duplicate and single-source tests cost a hash look-up instead of a walk over every
// cable. Starts from the cables the graph already holds.
class SavedCableIndex
{
public:
    explicit SavedCableIndex (const Loomwork::Graph& staging);

    [[nodiscard]] bool hasCableFrom (const Loomwork::Uuid& sourcePin) const { return sourcePins.contains (sourcePin); }
    [[nodiscard]] bool hasCable (const Loomwork::Uuid& sourcePin, const Loomwork::Uuid& targetPin) const;
    void add (const Loomwork::Uuid& sourcePin, const Loomwork::Uuid& targetPin);

private:
    struct PinPairHash
    {
        std::size_t operator() (const std::pair<Loomwork::Uuid, Loomwork::Uuid>& pins) const noexcept;
    };

    std::unordered_set<Loomwork::Uuid> sourcePins;
    std::unordered_set<std::pair<Loomwork::Uuid, Loomwork::Uuid>, PinPairHash> cables;
};

// Tests a saved cable against the staging graph (pins and owners present, both modules accept
// it, single-connection sources, duplicates, identity clashes) and, when it passes, inserts it
// straight into the staging graph's maps with the saved identity or a fresh one. No listener is
// told and no module hears of the connection. The staging graph is private to its reader: no lock.
// `cables` indexes the staging graph's cables and learns the one added.
[[nodiscard]] SavedConnectionResult validateSavedConnections (Loomwork::Graph& staging, SavedCableIndex& cables,
                                                              Loomwork::Uuid sourcePin, Loomwork::Uuid targetPin,
                                                              std::optional<Loomwork::Uuid> savedEdgeId = std::nullopt);

// The same for a single cable: indexes the graph's cables first.
[[nodiscard]] SavedConnectionResult validateSavedConnections (Loomwork::Graph& staging, Loomwork::Uuid sourcePin,
                                                              Loomwork::Uuid targetPin,
                                                              std::optional<Loomwork::Uuid> savedEdgeId = std::nullopt);

// Restores the saved cables of one scope in order: finds both modules in `modules`, resolves the
// pins (by pin state key or by pin token), connects through `validateSavedConnections`, and
// counts and reports every cable that could not be restored.
void restoreSavedEdges (Loomwork::Graph& staging, const RestoredModuleMap& modules, const std::vector<SavedEdge>& edges,
                        GraphLoadReport& report, const std::string& scope);

} // namespace Quorvane::Nimbrel::Serialization
