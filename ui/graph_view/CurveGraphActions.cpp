/*
 * Applies curve changes to a module and records them as undoable steps. submitCurveEdit wraps a
 * finished change in an action, whose perform and undo both go through applyCurve, with the later
 * or the earlier curve.
 */
#include "ui/graph_view/CurveGraphActions.h"

#include "processors/control/CurveControlProcessor.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

void applyCurveToProcessor (Processors::CurveControlProcessor& module, const Processors::CurveState& curve)
{
    // The module normalises, compares under its curve lock and does nothing for an equal curve.
    module.setCurve (curve);
}

void submitCurveEdit (Processors::CurveControlProcessor& module, InlineFaceHost* view,
                      const Processors::CurveState& before, const Processors::CurveState& after)
{
    if (view == nullptr || before == after)
        return;

    // The lock gives null when no shared_ptr owns the module, and the action's weak pointer can
    // only be made from such an owner.
    auto owned = std::dynamic_pointer_cast<Processors::CurveControlProcessor> (module.weak_from_this().lock());
    if (owned == nullptr)
        return;

    view->submitGraphEditAction (std::make_unique<SetControlCurveGraphAction> (owned, before, after));
}

SetControlCurveGraphAction::SetControlCurveGraphAction (std::weak_ptr<Processors::CurveControlProcessor> curveModule,
                                                        Processors::CurveState curveBefore, Processors::CurveState curveAfter)
    : module (std::move (curveModule)), before (curveBefore), after (curveAfter)
{
}

bool SetControlCurveGraphAction::perform (GraphViewComponent& view) { return applyCurve (view, after); }
bool SetControlCurveGraphAction::undo (GraphViewComponent& view) { return applyCurve (view, before); }

bool SetControlCurveGraphAction::applyCurve (GraphViewComponent& view, const Processors::CurveState& curve)
{
    // The locked pointer keeps the module alive until the curve is set, even if its last other
    // owner lets go meanwhile.
    const auto target = module.lock();
    if (target == nullptr)
        return false;

    applyCurveToProcessor (*target, curve);
    // The canvas is notified even when the module already had this curve, as on the first perform.
    view.notifyCanvasChanged();
    return true;
}

} // namespace Quorvane::Nimbrel::UI
