#include "processors/filters/DisperserEngine.h"

namespace Quorvane::Nimbrel::Processors
{

void DisperserEngine::clear() noexcept
{
    memory.fill (0.0f);
    for (auto& state : biquads)
        state.fill (0.0f);
}

} // namespace Quorvane::Nimbrel::Processors
