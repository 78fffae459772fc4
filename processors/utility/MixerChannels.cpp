/*
 * Turns a channel's gain and pan parameters into the linear gains the mixers multiply their inputs
 * by. Binding stores the parameter pointers and their first values, while following a change
 * refreshes just the one value that moved. Both paths then recompute the linear gains from the
 * values stored in the record. Parameter values pass through a clamping reader first, so what the
 * record stores stays within the mixer's range.
 */
#include "processors/utility/MixerChannels.h"

#include "processors/utility/FiniteSignal.h"
#include "processors/utility/MixerLevels.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

float mixerGainDbOf (const Loomwork::Parameter* gain) noexcept
{
    if (gain == nullptr)
        return mixerDefaultGainDb;

    // The finite check has to come before the clamp: every comparison with NaN is false, so
    // std::clamp would hand a NaN straight back. A value of 6 becomes 0 dB, -150 becomes -100 dB.
    return std::clamp (finiteOrZero (gain->value), mixerMinimumGainDb, mixerMaximumGainDb);
}

float mixerPanOf (const Loomwork::Parameter* pan) noexcept
{
    if (pan == nullptr)
        return 0.0f;

    return std::clamp (finiteOrZero (pan->value), -1.0f, 1.0f);
}

//==============================================================================
void bindChannel (MixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept
{
    channel.gainParameter = found[0];
    channel.gainDb.set (mixerGainDbOf (channel.gainParameter));
    updateChannelGains (channel);
}

void bindChannel (StereoMixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept
{
    channel.gainParameter = found[0];
    channel.panParameter = found[1];
    channel.gainDb.set (mixerGainDbOf (channel.gainParameter));
    channel.pan.set (mixerPanOf (channel.panParameter));
    updateChannelGains (channel);
}

void bindChannel (SurroundMixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept
{
    // The positions follow `parameterKeys`: gain, lrpan, frpan. They are read unchecked, so
    // `found` must hold three elements, null ones included.
    channel.gainParameter = found[0];
    channel.lrPanParameter = found[1];
    channel.frPanParameter = found[2];
    channel.gainDb.set (mixerGainDbOf (channel.gainParameter));
    channel.lrPan.set (mixerPanOf (channel.lrPanParameter));
    channel.frPan.set (mixerPanOf (channel.frPanParameter));
    updateChannelGains (channel);
}

//==============================================================================
bool followParameter (MixerChannel& channel, const Loomwork::Parameter* changed) noexcept
{
    // Matches by address, not by key. A null `changed` would match a record that has no gain
    // parameter, so callers must filter null out first.
    if (changed != channel.gainParameter)
        return false;

    channel.gainDb.set (mixerGainDbOf (changed));
    updateChannelGains (channel);
    return true;
}

bool followParameter (StereoMixerChannel& channel, const Loomwork::Parameter* changed) noexcept
{
    if (changed == channel.gainParameter)
        channel.gainDb.set (mixerGainDbOf (changed));
    else if (changed == channel.panParameter)
        channel.pan.set (mixerPanOf (changed));
    else
        return false;

    // Both sides depend on both values, so a change of either one recomputes the pair, using the
    // stored value of the other.
    updateChannelGains (channel);
    return true;
}

bool followParameter (SurroundMixerChannel& channel, const Loomwork::Parameter* changed) noexcept
{
    if (changed == channel.gainParameter)
        channel.gainDb.set (mixerGainDbOf (changed));
    else if (changed == channel.lrPanParameter)
        channel.lrPan.set (mixerPanOf (changed));
    else if (changed == channel.frPanParameter)
        channel.frPan.set (mixerPanOf (changed));
    else
        return false;

    updateChannelGains (channel);
    return true;
}

//==============================================================================
void updateChannelGains (MixerChannel& channel) noexcept
{
    channel.gainLinear.set (decibelsToGain (channel.gainDb.get()));
}

void updateChannelGains (StereoMixerChannel& channel) noexcept
{
    // At the default -3 dB and centre pan each side gets 0.70794576 * 0.70710677, about 0.5006.
    const auto gain = decibelsToGain (channel.gainDb.get());
    const auto shares = constantPowerPan (channel.pan.get());
    channel.leftGain.set (shares.left * gain);
    channel.rightGain.set (shares.right * gain);
}

// The left/right pan splits the input between the two sides; the front/rear pan then splits
// each side between front (1) and rear (-1).
void updateChannelGains (SurroundMixerChannel& channel) noexcept
{
    const auto gain = decibelsToGain (channel.gainDb.get());
    const auto sides = constantPowerPan (channel.lrPan.get());
    const auto depth = constantPowerPan (channel.frPan.get());

    const auto left = sides.left * gain;
    const auto right = sides.right * gain;
    // A pan of 1 puts the whole share in `right`, so that share serves as the front and `left` as
    // the rear. With 0 dB and both pans centred, each output gets about 0.5.
    const auto front = depth.right;
    const auto rear = depth.left;

    channel.outputGains[0].set (left * front);
    channel.outputGains[1].set (right * front);
    channel.outputGains[2].set (left * rear);
    channel.outputGains[3].set (right * rear);
}

} // namespace Quorvane::Nimbrel::Processors
