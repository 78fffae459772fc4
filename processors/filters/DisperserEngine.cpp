#include "processors/filters/DisperserEngine.h"

namespace Quorvane::Nimbrel::Processors
{

void DisperserEngine::reserve()
{
    // The block does not depend on the rate: every section delays by one sample.
    constexpr float anyRateHz = 44100.0f;
    (void) bank.reserve (lineCount, lineLength, anyRateHz);
    bank.ensureLayout (lineCount, lineLength);
}

void DisperserEngine::clear() noexcept
{
    bank.clearLines();
    for (auto& state : biquads)
        state.fill (0.0f);
}

} // namespace Quorvane::Nimbrel::Processors
