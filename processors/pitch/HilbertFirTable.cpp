#include "processors/pitch/HilbertFirTable.h"

#include "processors/utility/DspMath.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

HilbertFirTable computeHilbertFirTable() noexcept
{
    // The window's angular step: 2 pi / 256, the product taken in this order.
    constexpr float windowStep = 0.00390625f;
    constexpr auto centre = static_cast<int> (hilbertFirCentre);

    HilbertFirTable table {};

    for (int i = 0; i < static_cast<int> (hilbertFirTaps); ++i)
    {
        const int m = i - centre;

        if (m % 2 == 0)
            continue;   // the centre and every even distance stay 0

        const float theta = static_cast<float> (i) * twoPi * windowStep;
        const float window = ((0.35875f - 0.48829f * std::cos (theta)) + 0.14128f * std::cos (theta + theta))
                             - 0.01168f * std::cos (3.0f * theta);
        table[static_cast<std::size_t> (i)] = window * (2.0f / (static_cast<float> (m) * pi));
    }

    return table;
}

} // namespace Quorvane::Nimbrel::Processors
