/*
 * Swaps the view's live front panel for one of two stored snapshots. Both directions share one
 * routine, which holds the locks during the swap and reports the change once they are released.
 */
#include "ui/graph_view/FrontPanelGraphAction.h"

#include "documents/FrontPanelModel.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI::GraphEdits
{

FrontPanelStateGraphAction::FrontPanelStateGraphAction (juce::String undoName, Serialization::FrontPanelState stateBefore,
                                                        Serialization::FrontPanelState stateAfter, bool marksDocument)
    : name (std::move (undoName)), before (std::move (stateBefore)), after (std::move (stateAfter)), documentFlag (marksDocument)
{
}

bool FrontPanelStateGraphAction::perform (GraphViewComponent& view)
{
    // The flag is still false on the first perform, so that run leaves the canvas caches alone. It
    // is set only after success: a perform that found no front panel counts as not done.
    if (! apply (view, after, appliedOnce))
        return false;
    appliedOnce = true;
    return true;
}

bool FrontPanelStateGraphAction::undo (GraphViewComponent& view)
{
    return apply (view, before, true);
}

bool FrontPanelStateGraphAction::apply (GraphViewComponent& view, const Serialization::FrontPanelState& state,
                                        bool refreshCanvasCaches)
{
    auto* live = view.getFrontPanel();
    if (live == nullptr)
        return false;
    {
        // The canvas draws the panel under this lock: it never sees a half-copied state.
        const juce::ScopedLock lock (view.modelLock);
        {
            // Held for the copy and the sanitising together, then released before the canvas is
            // notified, which still happens under the model lock.
            const auto changing = view.lockDocumentForChange();
            *live = state;
            Serialization::sanitiseFrontPanelState (*live);
        }
        if (refreshCanvasCaches)
            view.notifyCanvasFrontPanelChanged();
    }
    view.notifyDocumentChanged (documentFlag);
    return true;
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits
