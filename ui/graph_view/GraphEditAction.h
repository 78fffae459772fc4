#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

class GraphViewComponent;

// What an applied edit changed, so that the processor can pick its undo history and its reaction.
struct GraphEditStateChange
{
    enum Kind : int
    {
        Structural = 0,        // modules, cables, positions: the graph's structure
        Parameter = 1,         // values of at least one visible parameter of the module `nodeId` names
        HiddenParameter = 2,   // values of hidden parameters only
        FrontPanel = 3         // the front-panel layout
    };

    int kind = Structural;
    juce::String nodeId;   // 36-character lower-case identity text for parameter edits; empty otherwise
};

// Which application of an action a callback is told about.
enum class GraphEditApplyPhase : std::int32_t
{
    FirstPerform = 0,   // the perform that happens when the action is recorded
    Undo = 1,
    Redo = 2
};

// One undoable edit of the graph view: built by the view from what it sees at that moment, it
// carries everything it needs to apply and revert itself against the view it is given (which may
// be another view than the one that built it). `getName`, `getSizeInUnits` and `getStateChange`
// are also asked before the first perform. Message thread.
class GraphEditAction
{
public:
    GraphEditAction() = default;
    GraphEditAction (const GraphEditAction&) = default;
    GraphEditAction (GraphEditAction&&) = default;
    GraphEditAction& operator= (const GraphEditAction&) = default;
    GraphEditAction& operator= (GraphEditAction&&) = default;
    virtual ~GraphEditAction() = default;

    // The default name of the undo transaction.
    [[nodiscard]] virtual juce::String getName() const = 0;
    // Applies the edit (first time and redo); false when it could not be applied.
    virtual bool perform (GraphViewComponent& view) = 0;
    // Reverts the edit; false when it could not be reverted.
    virtual bool undo (GraphViewComponent& view) = 0;
    // What the undo histories' limits count.
    [[nodiscard]] virtual int getSizeInUnits() const { return 1; }
    [[nodiscard]] virtual GraphEditStateChange getStateChange() const { return {}; }
};

} // namespace Quorvane::Nimbrel::UI
