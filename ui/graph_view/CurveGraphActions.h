#pragma once

#include "processors/control/ControlCurve.h"
#include "ui/components/InlineFaceHost.h"
#include "ui/graph_view/GraphEditAction.h"

#include <memory>

namespace Quorvane::Nimbrel::Processors { class CurveControlProcessor; }

namespace Quorvane::Nimbrel::UI
{

// Hands a curve to the module (normalised); nothing happens when the module already has it.
// Otherwise the module stores it, passes it to its processing side, counts a new revision and
// announces the change, which reaches the node component on the message thread even when this is
// called from the canvas's render thread.
void applyCurveToProcessor (Processors::CurveControlProcessor& module, const Processors::CurveState& curve);

// Records one undoable "Edit curve" step from `before` to `after` (already applied) through the
// view's thread-aware submission; nothing when the two are equal, when there is no view, or when
// the module is owned by nobody.
void submitCurveEdit (Processors::CurveControlProcessor& module, InlineFaceHost* view,
                      const Processors::CurveState& before, const Processors::CurveState& after);

// A finished change of a module's curve. It holds the module weakly: once the module is deleted,
// undo and redo report failure and change nothing. The first perform finds the curve in place.
class SetControlCurveGraphAction final : public GraphEditAction
{
public:
    SetControlCurveGraphAction (std::weak_ptr<Processors::CurveControlProcessor> module,
                                Processors::CurveState before, Processors::CurveState after);

    [[nodiscard]] juce::String getName() const override { return "Edit curve"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override { return 2; }
    [[nodiscard]] GraphEditStateChange getStateChange() const override { return { GraphEditStateChange::Parameter, {} }; }

private:
    bool applyCurve (GraphViewComponent& view, const Processors::CurveState& curve);

    std::weak_ptr<Processors::CurveControlProcessor> module;
    Processors::CurveState before, after;
};

} // namespace Quorvane::Nimbrel::UI
