#include "engine/NestedGraphs.h"

#include <atomic>

namespace Quorvane::Loomwork
{

namespace
{
    std::atomic<InnerGraphLookup> innerGraphLookup { nullptr };
}

void setInnerGraphLookup (InnerGraphLookup lookup) noexcept
{
    innerGraphLookup.store (lookup, std::memory_order_release);
}

Graph* innerGraphOf (NodeProcessor& processor) noexcept
{
    const auto lookup = innerGraphLookup.load (std::memory_order_acquire);
    return lookup != nullptr ? lookup (processor) : nullptr;
}

} // namespace Quorvane::Loomwork
