#pragma once

#include "engine/NodeProcessor.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Makes a new, unattached processor owned by `graph` (which may be null). The processor has no
// identity, name, pins or parameters yet: the caller runs `initialiseNewNode` on it at once.
using ProcessorFactory = std::shared_ptr<Loomwork::NodeProcessor> (*) (Loomwork::Graph* graph);

// One module type: its saved type name and the factory that makes it. A null factory counts as
// absent when a processor is to be made (the name is still registered).
struct ProcessorRegistryEntry
{
    std::string_view typeName;
    ProcessorFactory factory = nullptr;
};

inline constexpr std::size_t processorRegistrySize = 91;

// Every module type, fixed when the program is built. Lookups take the first entry whose name
// matches, so the order matters. Constant data: safe to read from any thread.
extern const std::array<ProcessorRegistryEntry, processorRegistrySize> processorRegistry;

// True when some entry carries exactly this name (byte for byte; nothing trimmed or case-folded).
[[nodiscard]] bool isProcessorTypeRegistered (std::string_view typeName) noexcept;

// A new processor of the first entry with exactly this name, or null when there is no such entry
// or its factory is empty. Never on the audio thread (it allocates).
[[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> createProcessor (std::string_view typeName, Loomwork::Graph* graph);

// The factory of a registry row: constructs `ModuleType` with the owner graph followed by the
// row's fixed constructor arguments (the preset channel of the audio module aliases), in one
// allocation with its shared-ownership record.
template <typename ModuleType, auto... constructorArguments>
std::shared_ptr<Loomwork::NodeProcessor> makeProcessor (Loomwork::Graph* graph)
{
    return std::make_shared<ModuleType> (graph, constructorArguments...);
}

} // namespace Quorvane::Nimbrel::Processors
