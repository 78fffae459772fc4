/*
 * Supplies the out-of-line zero that finiteSampleOrZero returns for bad samples.
 */
#include "processors/utility/FiniteSignal.h"

namespace Quorvane::Nimbrel::Processors
{

float silencedSample() noexcept { return 0.0f; }

} // namespace Quorvane::Nimbrel::Processors
