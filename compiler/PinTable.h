#pragma once

#include "compiler/CompileOrdering.h"
#include "engine/NodeProcessor.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

// The audio- and modulation-kind pins of one module in compiled order; a position in a list is
// the pin's index in the module's value slots and in the plan's edges.
struct PinTable
{
    std::vector<Uuid> audioInputs;
    std::vector<Uuid> audioOutputs;
    std::vector<Uuid> modulationInputs;
    std::vector<Uuid> modulationOutputs;
    std::unordered_map<Uuid, std::uint32_t> audioInputIndex;
    std::unordered_map<Uuid, std::uint32_t> audioOutputIndex;
    std::unordered_map<Uuid, std::uint32_t> modulationInputIndex;
    std::unordered_map<Uuid, std::uint32_t> modulationOutputIndex;

    [[nodiscard]] bool hasAudioPins() const noexcept { return ! audioInputs.empty() || ! audioOutputs.empty(); }
    [[nodiscard]] bool hasModulationPins() const noexcept { return ! modulationInputs.empty() || ! modulationOutputs.empty(); }

    // The index of an audio- or modulation-kind pin on one side; none when it is not listed.
    [[nodiscard]] std::optional<std::uint32_t> indexOf (const Uuid& pinId, Loomwork::PinKind kind, bool inputSide) const;
};

// A module's pins of one kind on each side (inputs, outputs): group by group in the side's group
// order and in each group's pin order, then by pin index. Pins outside every group are left out.
[[nodiscard]] std::pair<std::vector<Uuid>, std::vector<Uuid>> collectPinsOfKind (const Loomwork::NodeProcessor& processor,
                                                                                 Loomwork::PinKind kind);

// Compiler thread, while no plan step uses the module (see PlanBuildGate): builds the table and
// lays the module's value slots out for it (`prepare`, then `configurePins`).
[[nodiscard]] PinTable buildPinTable (Loomwork::NodeProcessor& processor);

} // namespace Quorvane::Nimbrel::Compiler
