#pragma once

#include "plugin/BusLayout.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

// How the graph's channel numbers meet the channels of the host's buffer on one side (inputs or
// outputs). The graph numbers channels as the default layout lays them out: the main bus first,
// then every auxiliary bus. A main bus narrower than stereo keeps the two numbers of a stereo
// one whenever something needs them, so that a patch made for a stereo track plays as it would
// there:
// - on the input side a mono main bus feeds both graph channels 0 and 1: a mono track sounds as
//   a stereo track fed the same signal on both sides, not on one side only;
// - on the output side a mono main bus carries graph channel 0;
// - auxiliary buses keep their graph numbers whatever the main bus holds.
// A main bus of two channels or more, and a side with nothing but its main bus, map one to one.
//
// Everything here is arithmetic on two counts: the audio thread builds a map per block.
class HostChannelMap
{
public:
    // `mainChannels`: the channels of the main bus (0 when it is absent or disabled);
    // `totalChannels`: every channel of the side.
    [[nodiscard]] static constexpr HostChannelMap forInputs (int mainChannels, int totalChannels) noexcept
    {
        return { mainChannels, totalChannels, true };
    }

    [[nodiscard]] static constexpr HostChannelMap forOutputs (int mainChannels, int totalChannels) noexcept
    {
        return { mainChannels, totalChannels, false };
    }

    // How many channel numbers the graph is laid out for: plans bind audio modules below it.
    [[nodiscard]] constexpr int graphChannels() const noexcept { return graphCount; }

    // The buffer channel that a graph channel is read from (or written to); -1 for none.
    [[nodiscard]] constexpr int bufferChannelOf (int graphChannel) const noexcept
    {
        if (graphChannel < 0 || graphChannel >= graphCount)
            return -1;
        if (graphChannel < main)
            return graphChannel;
        if (graphChannel < mainSpan)
            return monoFeedsMainPair && main == 1 ? 0 : -1;
        return main + (graphChannel - mainSpan);
    }

    // The graph channel that a buffer channel carries; -1 for none.
    [[nodiscard]] constexpr int graphChannelOf (int bufferChannel) const noexcept
    {
        if (bufferChannel < 0 || bufferChannel >= total)
            return -1;
        const int graphChannel = bufferChannel < main ? bufferChannel : mainSpan + (bufferChannel - main);
        return graphChannel < graphCount ? graphChannel : -1;
    }

private:
    constexpr HostChannelMap (int mainChannels, int totalChannels, bool inputSide) noexcept
        : total (std::max (totalChannels, 0)),
          main (std::clamp (mainChannels, 0, total)),
          monoFeedsMainPair (inputSide)
    {
        const int auxiliary = total - main;
        const bool keepsStereoNumbers = auxiliary > 0 || (monoFeedsMainPair && main == 1);
        mainSpan = keepsStereoNumbers ? std::max (main, 2) : main;
        graphCount = std::min (mainSpan + auxiliary, maximumChannelsPerSide);
    }

    int total;
    int main;
    bool monoFeedsMainPair;
    int mainSpan = 0;     // graph numbers the main bus holds
    int graphCount = 0;
};

} // namespace Quorvane::Nimbrel::Plugin
