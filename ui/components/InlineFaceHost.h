#pragma once

#include "ui/graph_view/GraphEditRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }
namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }

namespace Quorvane::Nimbrel::UI
{

class GraphEditAction;

// What an inline module face asks of the view whose graph it is drawn in: the few operations by
// which a face's change becomes an undo step, or opens a nested graph. The graph view implements
// it (as part of the canvas's host interface); a face depends on nothing else of the view, so a
// test draws a face against a fake.
//
// Threads: a face calls these from the canvas's render thread, inside a frame under the view's
// model lock; each hands its work to the message thread (and drops it if the view is gone).
class InlineFaceHost
{
public:
    virtual ~InlineFaceHost() = default;

    // Opens the submodule's inner graph in the view.
    virtual void openSubmoduleEditor (Processors::SubmoduleProcessor& submodule) = 0;
    // Several parameters of one module as one step (a pair that belongs together, such as a
    // division's numerator and denominator); unchanged values are dropped.
    virtual void submitParameterChanges (Loomwork::NodeProcessor* module, std::vector<ParameterValueChange> changes,
                                         bool revealOnApply) = 0;
    // Restores the listed parameters through the editor's variant hook and records what changed as
    // one step; false when there is nothing to run (no hook, no module, no key).
    virtual bool runParameterHookUndoable (Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds) = 0;
    // Records a finished edit the face made itself (a curve drawn) as one step.
    virtual void submitGraphEditAction (std::unique_ptr<GraphEditAction> action) = 0;
};

} // namespace Quorvane::Nimbrel::UI
