/*
 * Passes module creation from a saved record, MIDI learn and graph change notices on to optional
 * hooks; with no hook set, a command does nothing and a call that returns a value gives nullopt.
 */
#include "ui/graph_view/GraphViewComponent.h"

// The graph view's side of the canvas's deferred requests: the calls that reach its owner.

namespace Quorvane::Nimbrel::UI
{

std::optional<Loomwork::Uuid> GraphViewComponent::createModuleFromSavedRecord (const Presets::PresetRecord& record,
                                                                               juce::Point<float> graphPosition)
{
    if (! hooks.savedSubmoduleFactory)
        return std::nullopt;
    return hooks.savedSubmoduleFactory (record, graphPosition);
}

void GraphViewComponent::beginMidiLearn (int channel)
{
    if (hooks.beginMidiLearn)
        hooks.beginMidiLearn (channel);
}

void GraphViewComponent::cancelMidiLearn()
{
    if (hooks.cancelMidiLearn)
        hooks.cancelMidiLearn();
}

// An empty result means either that no hook is set or that nothing has been captured yet, so a
// caller that polls can't tell the two apart.
std::optional<std::pair<int, int>> GraphViewComponent::pollMidiLearn()
{
    if (! hooks.pollMidiLearn)
        return std::nullopt;
    const auto poll = hooks.pollMidiLearn (0, 0);
    if (! poll.captured)
        return std::nullopt;
    return poll.message;
}

void GraphViewComponent::notifyGraphStateChange (const GraphEditStateChange& change)
{
    if (hooks.onGraphStateChange)
        hooks.onGraphStateChange (*this, change);
}

} // namespace Quorvane::Nimbrel::UI
