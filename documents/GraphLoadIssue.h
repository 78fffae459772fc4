#pragma once

#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// What went wrong while a graph was restored; the report formatter prints one heading per kind.
enum class GraphLoadIssueKind : std::int32_t
{
    invalidGraphData = 0,
    moduleUnavailable = 1,
    moduleNotRestored = 2,
    sourceModuleMissing = 3,
    targetModuleMissing = 4,
    sourcePinMissing = 5,
    targetPinMissing = 6,
    connectionRejected = 7,
    descriptorModuleMissing = 8,
    referenceNotFollowed = 9,    // a variant entry or front-panel item names a module whose saved name changed
    patchInformationCut = 10     // the patch's information held more than is kept (tags past the cap)
};

// One problem met while restoring a graph. Texts a kind does not use stay empty (the module text
// of a cable issue, the endpoint texts of a module issue).
struct GraphLoadIssue
{
    GraphLoadIssueKind kind = GraphLoadIssueKind::invalidGraphData;
    std::string scope;            // graph scope label: "Patch", "Patch / Sub1", ...
    std::string module;           // module label
    std::string sourceEndpoint;   // the cable's "from" text
    std::string targetEndpoint;   // the cable's "to" text
    std::string message;

    friend bool operator== (const GraphLoadIssue&, const GraphLoadIssue&) = default;
};

} // namespace Quorvane::Nimbrel::Serialization
