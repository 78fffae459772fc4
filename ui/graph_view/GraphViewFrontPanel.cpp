// The graph view as the front panel's controller: controls for the selected modules, their place
// on the page grid, front-panel edits as undoable snapshots, the document's normalisation after
// every change, module renames followed into the panel, and the way back from a control to its
// module.

#include "ui/graph_view/GraphViewComponent.h"

#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/graph_view/FrontPanelGraphAction.h"
#include "ui/graph_view/MessageThreadCheck.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float samePositionTolerance = 0.001f;

    juce::String moduleNameText (const Loomwork::NodeProcessor& module)
    {
        return juce::String::fromUTF8 (module.name.c_str());
    }

    // Whether another module of the graph already carries `name`.
    bool isModuleNameTaken (Loomwork::Graph& graph, const std::string& name, const Loomwork::NodeProcessor& renamed)
    {
        // The graph's mutex guards the walk over its nodes. The module being renamed is left out
        // by address, so its own current name does not count as a clash.
        const std::scoped_lock lock (graph.mutex);
        return std::any_of (graph.nodes.begin(), graph.nodes.end(), [&] (const auto& entry)
        {
            return entry.second != nullptr && entry.second.get() != &renamed && entry.second->name == name;
        });
    }

    // Whether a rename to `candidate` (already cleaned) would go ahead.
    bool renameWouldApply (Loomwork::NodeProcessor& node, const std::string& candidate)
    {
        // The order matters: ownerGraph is tested before it is dereferenced, and the search that
        // locks the graph comes last. A name equal to the current one counts as no rename.
        return ! candidate.empty() && candidate != node.name && node.ownerGraph != nullptr
            && ! isModuleNameTaken (*node.ownerGraph, candidate, node);
    }
} // namespace

//==============================================================================
juce::String GraphViewComponent::frontPanelParameterKey (const Loomwork::NodeProcessor& module)
{
    // The key follows from the module's type, with a parameter called "value" as the fallback. An
    // empty string means that the module has nothing to offer a control.
    if (dynamic_cast<const Processors::KnobProcessor*> (&module) != nullptr)
        return juce::String (Processors::KnobProcessor::boundValueKey.data(),
                             Processors::KnobProcessor::boundValueKey.size());
    if (dynamic_cast<const Processors::SwitchKnobProcessor*> (&module) != nullptr
        || dynamic_cast<const Processors::TextSelectorProcessor*> (&module) != nullptr)
        return "value";
    if (dynamic_cast<const Processors::TempoSelectorProcessor*> (&module) != nullptr)
        return "msec";
    return module.findParameter ("value") != nullptr ? juce::String ("value") : juce::String();
}

bool GraphViewComponent::nodeOffersFrontPanelControl (const NodeComponent* component) const
{
    const auto* module = component != nullptr ? component->getProcessor().get() : nullptr;
    if (module == nullptr)
        return false;

    const auto key = frontPanelParameterKey (*module);
    if (key.isEmpty())
        return false;

    // Some keys above are chosen by type alone, so for modules other than knobs the parameter
    // itself is looked up too. A knob is judged by its link instead.
    const auto* knob = dynamic_cast<const Processors::KnobProcessor*> (module);
    if (knob == nullptr)
        return module->findParameter (key.toStdString()) != nullptr;

    // A knob offers its linked parameter, while the module it links to is still in its graph.
    const auto target = knob->linkedModuleId();
    return target.has_value() && knob->ownerGraph != nullptr
        && Loomwork::findModuleInGraph (*knob->ownerGraph, *target) != nullptr;
}

// Sorts left to right, and top to bottom where the x positions are practically equal: (100.0005,
// 20) comes before (100, 50). Nodes at the same place keep the order in which the selection listed
// them.
std::vector<NodeComponent*> GraphViewComponent::getSelectedNodesInPositionOrder() const
{
    auto selected = getSelectedNodeComponents();
    std::stable_sort (selected.begin(), selected.end(), [] (const NodeComponent* a, const NodeComponent* b)
    {
        const auto pa = a->getGraphPosition(), pb = b->getGraphPosition();
        if (std::abs (pa.x - pb.x) > samePositionTolerance)
            return pa.x < pb.x;
        return pa.y < pb.y;
    });
    return selected;
}

//==============================================================================
bool GraphViewComponent::showSelectionInFrontPanel()
{
    const auto active = frontPanel != nullptr ? frontPanel->activePageId : juce::String();
    return addSelectionToFrontPanel (active.isNotEmpty() ? active : juce::String ("main"));
}

bool GraphViewComponent::addSelectionToFrontPanel (const juce::String& pageId)
{
    if (frontPanel == nullptr || ! isEditingRootGraph())
        return false;

    // This order decides the order in which controls are created, and with it their order numbers
    // and turns on the grid.
    const auto selection = getSelectedNodesInPositionOrder();
    juce::String lastItemId;
    bool canvasGrew = false;
    Serialization::FrontPanelState before;
    {
        const juce::ScopedLock lock (modelLock);
        const auto changing = lockDocumentForChange();
        // Copied before the default page is ensured, so a page created just below belongs to the
        // recorded difference when controls are added.
        before = *frontPanel;
        Serialization::ensureDefaultFrontPanelPage (*frontPanel);

        auto target = pageId.isNotEmpty() ? pageId : juce::String ("main");
        if (Serialization::findFrontPanelPage (*frontPanel, target) == nullptr)
            target = "main";

        for (auto* component : selection)
        {
            if (! nodeOffersFrontPanelControl (component))
                continue;
            const auto key = frontPanelParameterKey (*component->getProcessor());
            const auto name = moduleNameText (*component->getProcessor());
            // Asked before ensureFrontPanelItem runs, because afterwards a new control can no
            // longer be told from an old one.
            const bool existed = findFrontPanelItem (name, key) != nullptr;

            auto& item = ensureFrontPanelItem (name, key, {});
            // A control from another page is moved to the target, numbered last and placed afresh.
            // A new control starts on the active page, so it also takes this branch when the
            // target is a different page. One that was already on the target page keeps its place.
            if (item.pageId != target)
            {
                item.pageId = target;
                item.order = Serialization::nextFrontPanelItemOrder (*frontPanel, target);
                // The placement call stands on the left of the || on purpose. With canvasGrew
                // first, one earlier growth would short-circuit the expression and the remaining
                // controls would not be placed.
                canvasGrew = Serialization::placeFrontPanelItemOnGrid (*frontPanel, item) || canvasGrew;
            }
            else if (! existed)
            {
                canvasGrew = Serialization::placeFrontPanelItemOnGrid (*frontPanel, item) || canvasGrew;
            }
            // The id is kept rather than the reference, which points into the item list and may
            // not survive the list growing in the next round.
            lastItemId = item.id;
        }
        if (lastItemId.isEmpty())
            return false;   // the "main" page stays, without an undo step of its own
        frontPanel->activePageId = target;
    }

    setPendingFrontPanelItemSelection (lastItemId);
    commitFrontPanelChange (selection.size() == 1 ? "Add Front Panel Control" : "Add Front Panel Controls", std::move (before), true);
    if (canvasGrew)
        noteFrontPanelCanvasGrown();
    setFrontPanelViewMode (EditorViewMode::layout);
    return true;
}

// A control is identified by module name and parameter key together. No lock is taken here, so
// callers hold modelLock if other threads may touch the panel; the pointer leads into the item
// list and is good only until that list changes.
Serialization::FrontPanelItem* GraphViewComponent::findFrontPanelItem (const juce::String& moduleName, const juce::String& key) const
{
    if (frontPanel == nullptr)
        return nullptr;
    const auto found = std::find_if (frontPanel->items.begin(), frontPanel->items.end(), [&] (const auto& item)
    {
        return item.targetNodeName == moduleName && item.parameterKey == key;
    });
    return found != frontPanel->items.end() ? &*found : nullptr;
}

// Returns the existing control, made visible again, or appends a new one. The label override is
// applied to new controls only, and placing the control on the grid is left to the caller. The
// panel must not be null.
Serialization::FrontPanelItem& GraphViewComponent::ensureFrontPanelItem (const juce::String& moduleName, const juce::String& key,
                                                                         const juce::String& labelOverride)
{
    jassert (frontPanel != nullptr);
    Serialization::ensureDefaultFrontPanelPage (*frontPanel);
    if (auto* existing = findFrontPanelItem (moduleName, key))
    {
        existing->targetNodeName = moduleName;
        existing->visible = true;
        return *existing;
    }

    Serialization::FrontPanelItem item;
    item.pageId = frontPanel->activePageId.isNotEmpty() ? frontPanel->activePageId : juce::String ("main");
    item.order = Serialization::nextFrontPanelItemOrder (*frontPanel, item.pageId);
    item.targetNodeName = moduleName;
    item.parameterKey = key;
    item.labelOverride = labelOverride;
    // The id is made unique against the items already in the panel, so this has to happen before
    // the new item joins them.
    item.id = Serialization::makeUniqueFrontPanelItemId (*frontPanel, Serialization::makeFrontPanelItemId (moduleName, key));
    Serialization::sanitiseFrontPanelItem (item);
    frontPanel->items.push_back (std::move (item));
    return frontPanel->items.back();
}

void GraphViewComponent::placeNewFrontPanelItem (Serialization::FrontPanelItem& item)
{
    // Plain data under the lock the canvas draws with: safe from its render thread as well.
    bool grew = false;
    {
        const juce::ScopedLock lock (modelLock);
        const auto changing = lockDocumentForChange();
        if (frontPanel != nullptr)
            grew = Serialization::placeFrontPanelItemOnGrid (*frontPanel, item);
    }
    if (grew)
        noteFrontPanelCanvasGrown();
}

void GraphViewComponent::noteFrontPanelCanvasGrown()
{
    // After the edit that grew the canvas: the editor reads the grown size from the document.
    juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (this)]
    {
        if (safeView != nullptr && safeView->hooks.frontPanelCanvasGrown)
            safeView->hooks.frontPanelCanvasGrown();
    });
}

//==============================================================================
void GraphViewComponent::commitFrontPanelChange (const juce::String& undoName, Serialization::FrontPanelState before,
                                                 bool documentFlag)
{
    // The caller has already changed the panel in place; this compares the earlier snapshot with
    // the present state and submits the difference. Only the copy is made under the lock, which is
    // free again when the action reaches the hook or is performed.
    Serialization::FrontPanelState current;
    {
        const juce::ScopedLock lock (modelLock);
        if (frontPanel == nullptr)
            return;
        current = *frontPanel;
    }
    // Both snapshots are normalised before they are compared, so a difference that normalising
    // removes does not become an undo step.
    Serialization::sanitiseFrontPanelState (before);
    Serialization::sanitiseFrontPanelState (current);
    if (Serialization::frontPanelStatesEqual (before, current))
        return;

    // Posted to the message thread by the submission when this runs on the canvas's render thread.
    submitGraphEditAction (std::make_unique<GraphEdits::FrontPanelStateGraphAction> (undoName, std::move (before),
                                                                                     std::move (current), documentFlag));
}

void GraphViewComponent::notifyDocumentChanged (bool documentFlag)
{
    if (isOffMessageThread())
    {
        // The editor's hook and the canvas notice belong to the message thread; so does the
        // document, which the editor may be saving there right now.
        juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (this), documentFlag]
        {
            if (safeView != nullptr)
                safeView->notifyDocumentChanged (documentFlag);
        });
        return;
    }

    {
        // The document is normalised before the hook runs, so the editor is told about values
        // already in their final form. The locks end with this block and are not held during the
        // hook.
        const juce::ScopedLock lock (modelLock);
        const auto changing = lockDocumentForChange();
        if (patchDocument != nullptr)
        {
            Serialization::normalisePatchMetadata (patchDocument->metadata);
            Serialization::sanitiseFrontPanelState (patchDocument->frontPanel);
            for (auto* size : { &patchDocument->operateViewSize, &patchDocument->layoutViewSize, &patchDocument->graphViewSize })
                *size = Serialization::sanitisedViewSize (*size);
            Serialization::normaliseVariantSet (patchDocument->variants);
        }
        // The view's panel is usually reached through the document, but may be a separate object.
        // Comparing addresses avoids normalising the same state a second time.
        if (frontPanel != nullptr && (patchDocument == nullptr || frontPanel != &patchDocument->frontPanel))
            Serialization::sanitiseFrontPanelState (*frontPanel);
    }

    if (hooks.onDocumentChanged)
        hooks.onDocumentChanged (documentFlag);
    notifyCanvas();
}

//==============================================================================
bool GraphViewComponent::renameNode (Loomwork::NodeProcessor& node, const juce::String& newName)
{
    const auto candidate = Loomwork::sanitizeNodeName (newName.toStdString());

    if (isOffMessageThread())
    {
        // The answer comes from the names as they are now; the rename itself, with the
        // component's re-measuring and the graph's listeners, runs on the message thread.
        if (! renameWouldApply (node, candidate))
            return false;
        // True here means the rename was posted, not that it has been done. The weak pointer
        // covers a module destroyed in the meantime, and the posted call checks the name again
        // because another module may have taken it by then.
        return juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (this),
                                                 weakNode = node.weak_from_this(), newName]
        {
            if (auto alive = weakNode.lock(); alive != nullptr && safeView != nullptr)
                safeView->renameNode (*alive, newName);
        });
    }

    // Copied before setUniqueName overwrites it, since the panel's controls are still found by the
    // old name.
    const auto oldName = node.name;
    if (! renameWouldApply (node, candidate) || ! Loomwork::setUniqueName (node, candidate))
        return false;

    // Controls name root-graph modules only.
    if (frontPanel != nullptr && isEditingRootGraph() && node.ownerGraph == graph && ! oldName.empty())
    {
        bool followed = false;
        {
            const juce::ScopedLock lock (modelLock);
            const auto changing = lockDocumentForChange();
            followed = Serialization::followModuleNameInFrontPanel (*frontPanel, juce::String::fromUTF8 (oldName.c_str()),
                                                                    moduleNameText (node));
        }
        // Notices go out after the locks are released, and only if a control actually changed. The
        // rename itself counts as successful either way.
        if (followed)
        {
            notifyCanvasFrontPanelChanged();
            notifyDocumentChanged (true);
        }
    }
    return true;
}

// Runs the same test as renameNode on the same cleaned name, without changing anything, so a
// caller can ask before offering the rename.
bool GraphViewComponent::canRenameNode (Loomwork::NodeProcessor& node, const juce::String& newName) const
{
    return renameWouldApply (node, Loomwork::sanitizeNodeName (newName.toStdString()));
}

//==============================================================================
bool GraphViewComponent::showFrontPanelItemSourceInGraph (const juce::String& itemId)
{
    if (frontPanel == nullptr)
        return false;

    if (! isEditingRootGraph())
    {
        // Inside a nested graph the module is not among this view's nodes, so the request goes to
        // the hook by item id. True means it was handed over; the id is not looked up here.
        if (! hooks.revealNodeInScope)
            return false;
        hooks.revealNodeInScope (itemId);
        return true;
    }

    // The result says only whether the call was posted. Whether the control and its module were
    // found is decided later on the message thread and not reported back.
    if (isOffMessageThread())
        return juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (this), itemId]
        {
            if (safeView != nullptr)
                safeView->showFrontPanelItemSourceInGraph (itemId);
        });

    // The name is copied out under the lock, so nothing refers to the item once other threads may
    // change the list again. It is also the only link from the control to its module.
    juce::String moduleName;
    {
        const juce::ScopedLock lock (modelLock);
        const auto found = std::find_if (frontPanel->items.begin(), frontPanel->items.end(),
                                         [&itemId] (const auto& item) { return item.id == itemId; });
        if (found == frontPanel->items.end())
            return false;
        moduleName = found->targetNodeName;
    }
    if (moduleName.isEmpty())
        return false;

    NodeComponent* target = nullptr;
    {
        const juce::ScopedLock lock (modelLock);
        for (const auto& [id, node] : nodeComponents)
            if (node->getProcessor() != nullptr && moduleNameText (*node->getProcessor()) == moduleName)
                target = node.get();
    }
    if (target == nullptr)
        return false;

    // Listeners are told only when selectNodeComponentAlone returns true.
    if (selectNodeComponentAlone (target))
        notifySelectionChanged();

    // The mode decides the graph area (the canvas's dock and the scroll bars), so it comes first.
    setFrontPanelViewMode (EditorViewMode::editGraph);
    updateContentBounds();
    // With the GPU renderer the graph occupies only part of the canvas layout, so its own region
    // is used; otherwise it is the usable view area. Both are read after the mode switch, which
    // can change them.
    const auto area = isGpuRendererActive() ? computeLayoutRegions().graphArea : getUsableViewArea().toFloat();
    // Half the node's size is added to its top-left position: a 120 by 80 node at (300, 200) has
    // its centre at (360, 240).
    const auto centre = target->getGraphPosition()
                      + juce::Point<float> (static_cast<float> (target->getWidth()), static_cast<float> (target->getHeight())) * 0.5f;
    // graphToView (centre) = centre * zoom - scroll + origin, which is to be the area's centre.
    const auto scroll = centre * zoom + getGraphAreaOrigin() - area.getCentre();
    // With that centre, zoom 2, origin (0, 30) and an area centred on (400, 300), the scroll is
    // (720 + 0 - 400, 480 + 30 - 300) = (320, 210). Putting it back gives 720 - 320 + 0 = 400 and
    // 480 - 210 + 30 = 300.
    setScrollPositionAndRelayout (scroll.x, scroll.y);
    notifyCanvas();
    repaint();
    return true;
}

} // namespace Quorvane::Nimbrel::UI
