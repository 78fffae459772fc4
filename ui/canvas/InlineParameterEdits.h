#pragma once

#include "engine/NodeProcessor.h"
#include "ui/canvas/CanvasMessagePosting.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// Knobs and front-panel controls drawn on the canvas change a parameter many times a second while
// they are dragged. So that one drag becomes one undo step, each change is reported here first:
// changes of the same parameter are folded into one pending record, which becomes an undoable
// "Change Parameter" edit when another parameter starts, after 300 ms without a change, or when
// something ends it (a pointer press, focus loss, the graph replaced, the canvas closing).

// A host-automation gesture asked for on behalf of a pending record. Message thread only: the
// posted begin and end calls share it, so an end never closes a gesture that was not opened and
// a begin that arrives after its end opens nothing.
struct InlineHostGesture
{
    bool begun = false;
    bool ended = false;
};

struct PendingParameterEdit
{
    std::weak_ptr<Loomwork::NodeProcessor> processor;   // weak: a module deleted meanwhile is skipped
    Loomwork::Uuid nodeId;
    std::string parameterId;
    juce::var before;                                    // the value before the gesture's first change
    juce::uint32 lastChangeMs = 0;                       // millisecond counter at the latest change
    std::shared_ptr<InlineHostGesture> hostGesture;      // set when the module is a host-automation source
};

// The canvas's one pending record and its lock.
//
// Threads: `record` runs on the render thread (controls drawn in a frame); `flush` on the message
// thread (the canvas's idle commit, a pointer press, focus loss, clearing, closing). The lock guards only the record and
// is never held while committing, since a commit enters the graph view's undo machinery.
class InlineParameterEdits
{
public:
    // Turns a finished record into one undoable edit (the graph view drops unchanged values).
    using CommitFunction = std::function<void (Loomwork::NodeProcessor& module, const std::string& parameterId,
                                               const juce::var& before, const juce::var& after)>;

    // Told of every change that starts or extends a record, with its time: the canvas's idle
    // commit (InlineEditIdleCommit) counts the 300 ms from it and then calls `flush`.
    using ChangeNotifier = std::function<void (juce::uint32 nowMs)>;

    // `postWhileCanvasAlive` carries the begin of a host gesture: a canvas that is gone by then
    // opens none. `postAlways` carries its end, which touches only the module (held weakly), so
    // that a gesture opened before the canvas closed is still closed.
    InlineParameterEdits (CommitFunction commit, MessageThreadPoster postWhileCanvasAlive, MessageThreadPoster postAlways,
                          ChangeNotifier noteChange);

    // A control is about to change `parameter` (still holding its old value) of `module`. A
    // change of the pending record's parameter extends it; otherwise, when `mayStart`, the pending
    // record is committed and a new one started; without `mayStart` nothing happens.
    void record (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& parameterId,
                 const Loomwork::Parameter& parameter, bool mayStart, juce::uint32 nowMs);

    [[nodiscard]] std::optional<PendingParameterEdit> take();
    // Commits a taken record: ends its host gesture and submits before and after. A record whose
    // module is gone does nothing.
    void commit (PendingParameterEdit edit);
    // Takes and commits the pending record, if any.
    void flush();

    [[nodiscard]] bool hasPending() const;

private:
    CommitFunction commitFunction;
    MessageThreadPoster postWhileCanvasAlive, postAlways;
    ChangeNotifier noteChange;

    mutable juce::CriticalSection editLock;   // re-entrant; guards `pending` only
    std::optional<PendingParameterEdit> pending;

    JUCE_DECLARE_NON_COPYABLE (InlineParameterEdits)
};

} // namespace Quorvane::Nimbrel::UI
