/*
 * Carries work from whichever thread records it to handlers that run on the message thread. A
 * record function moves its value into a slot under slotsLock. A flush moves the value out under
 * the same lock, releases it, and hands the value to post, which wraps it in a closure for the
 * poster; that closure finally calls the matching member of handlers. The lock guards the slots
 * alone, so handlers relies on being set and read on one thread. Mutations queue up in a vector,
 * while the other slots are optionals in which the latest request wins.
 */
#include "ui/canvas/CanvasDeferredRequests.h"

#include <utility>

namespace Quorvane::Nimbrel::UI
{

CanvasDeferredRequests::CanvasDeferredRequests (MessageThreadPoster postWhileAlive)
    : poster (std::move (postWhileAlive))
{
}

// Replaces the whole set, including both openers. An opener installed through the setters below is
// lost if this runs after them, unless newHandlers carries it too.
void CanvasDeferredRequests::setHandlers (CanvasRequestHandlers newHandlers)
{
    handlers = std::move (newHandlers);
}

void CanvasDeferredRequests::setModuleBrowserOpener (std::function<void (PendingModuleBrowserOpen)> opener)
{
    handlers.openModuleBrowser = std::move (opener);
}

void CanvasDeferredRequests::setModuleDockOpener (std::function<void (PendingModuleDockOpen)> opener)
{
    handlers.openModuleDock = std::move (opener);
}

//==============================================================================
void CanvasDeferredRequests::requestStructuralMutation (StructuralMutation mutation)
{
    const std::scoped_lock lock (slotsLock);
    // Appends without merging: two edits recorded in one frame both reach the handler in recording
    // order, and an identical edit recorded twice is kept twice.
    pendingStructuralMutations.push_back (std::move (mutation));
}

void CanvasDeferredRequests::requestModuleCreateByType (std::string typeName, juce::Point<float> graphPosition)
{
    // The request is built before the lock is taken, so the lock covers only the final move into
    // the slot. The record stays disengaged here; sourceKind tells the handler which of the two
    // sources to read.
    PendingModuleCreate request;
    request.sourceKind = PendingModuleCreate::byTypeName;
    request.typeName = std::move (typeName);
    request.graphPosition = graphPosition;
    const std::scoped_lock lock (slotsLock);
    pendingModuleCreate = std::move (request);
}

void CanvasDeferredRequests::requestModuleCreateFromRecord (Presets::PresetRecord record, juce::Point<float> graphPosition)
{
    PendingModuleCreate request;
    request.sourceKind = PendingModuleCreate::fromSavedRecord;
    request.record = std::move (record);
    request.graphPosition = graphPosition;
    const std::scoped_lock lock (slotsLock);
    // Shares its slot with creation by type name, so of one request of each kind before a flush,
    // only the later survives.
    pendingModuleCreate = std::move (request);
}

void CanvasDeferredRequests::requestGraphContextAction (std::int32_t commandId, juce::Point<float> position)
{
    const std::scoped_lock lock (slotsLock);
    pendingGraphContextAction = PendingGraphContextAction { commandId, position };
}

void CanvasDeferredRequests::requestModuleContextAction (Loomwork::Uuid node, std::string commandId,
                                                         Loomwork::NodeContextMenuQuery query)
{
    PendingModuleContextAction request { node, std::move (commandId), query };
    const std::scoped_lock lock (slotsLock);
    pendingModuleContextAction = std::move (request);
}

void CanvasDeferredRequests::requestModuleBrowserOpen (juce::Point<float> viewPosition, juce::Point<float> graphPosition)
{
    const std::scoped_lock lock (slotsLock);
    pendingModuleBrowserOpen = PendingModuleBrowserOpen { viewPosition, graphPosition };
}

void CanvasDeferredRequests::requestModuleDockOpen (bool clearSearch, juce::Point<float> viewPosition,
                                                    juce::Point<float> graphPosition)
{
    const std::scoped_lock lock (slotsLock);
    pendingModuleDockOpen = PendingModuleDockOpen { clearSearch, viewPosition, graphPosition };
}

//==============================================================================
std::vector<StructuralMutation> CanvasDeferredRequests::getPendingStructuralMutations() const
{
    const std::scoped_lock lock (slotsLock);
    // The returned copy is made before the lock's destructor runs, so a recorder cannot alter the
    // vector halfway through the copy. The same holds for the getters below.
    return pendingStructuralMutations;
}

std::optional<PendingModuleCreate> CanvasDeferredRequests::getPendingModuleCreate() const
{
    const std::scoped_lock lock (slotsLock);
    return pendingModuleCreate;
}

std::optional<PendingGraphContextAction> CanvasDeferredRequests::getPendingGraphContextAction() const
{
    const std::scoped_lock lock (slotsLock);
    return pendingGraphContextAction;
}

std::optional<PendingModuleContextAction> CanvasDeferredRequests::getPendingModuleContextAction() const
{
    const std::scoped_lock lock (slotsLock);
    return pendingModuleContextAction;
}

std::optional<PendingModuleBrowserOpen> CanvasDeferredRequests::getPendingModuleBrowserOpen() const
{
    const std::scoped_lock lock (slotsLock);
    return pendingModuleBrowserOpen;
}

std::optional<PendingModuleDockOpen> CanvasDeferredRequests::getPendingModuleDockOpen() const
{
    const std::scoped_lock lock (slotsLock);
    return pendingModuleDockOpen;
}

bool CanvasDeferredRequests::hasPendingRequests() const
{
    // One lock spans all six checks, so the answer describes a single moment. It turns false once
    // the slots are flushed, even if the posted calls have not run yet.
    const std::scoped_lock lock (slotsLock);
    return ! pendingStructuralMutations.empty() || pendingModuleCreate.has_value() || pendingGraphContextAction.has_value()
        || pendingModuleContextAction.has_value() || pendingModuleBrowserOpen.has_value() || pendingModuleDockOpen.has_value();
}

//==============================================================================
template <typename Value, typename Handler>
void CanvasDeferredRequests::post (Value value, Handler CanvasRequestHandlers::*handler)
{
    // The flush has already emptied the slot by now, so without a poster the request is dropped,
    // not kept for a later flush.
    if (! poster)
        return;

    // The handler is looked up when the call runs, on the message thread, where it is installed.
    poster ([this, handler, value = std::move (value)]() mutable
    {
        // Moving out of the captured value suits a closure that is run once; a second run would
        // pass on a moved-from value.
        if (const auto& run = handlers.*handler)
            run (std::move (value));
    });
}

namespace
{
    // Moves the slot's value out under the lock and leaves the slot empty.
    template <typename Value>
    std::optional<Value> takeRequest (std::mutex& lock, std::optional<Value>& slot)
    {
        const std::scoped_lock scoped (lock);
        auto taken = std::move (slot);
        // Moving from an optional leaves it engaged, holding a moved-from value. Without this
        // reset the next flush would post that leftover as if it were a new request.
        slot.reset();
        return taken;
    }
} // namespace

void CanvasDeferredRequests::flushPendingStructuralMutations()
{
    // Swapping with an empty local keeps the locked section short and ends it before post. The
    // mutex is not recursive, so posting under it would deadlock if the poster ran the call at
    // once and the handler recorded another request.
    std::vector<StructuralMutation> mutations;
    {
        const std::scoped_lock lock (slotsLock);
        mutations.swap (pendingStructuralMutations);
    }

    // The whole batch travels in one call, so no other posted request can come between two of its
    // edits.
    if (! mutations.empty())
        post (std::move (mutations), &CanvasRequestHandlers::applyStructuralMutations);
}

void CanvasDeferredRequests::flushPendingModuleCreate()
{
    // The lock is already released when takeRequest returns, so post runs outside it here and in
    // the flushes below.
    if (auto request = takeRequest (slotsLock, pendingModuleCreate))
        post (std::move (*request), &CanvasRequestHandlers::createModule);
}

void CanvasDeferredRequests::flushPendingGraphContextAction()
{
    if (auto request = takeRequest (slotsLock, pendingGraphContextAction))
        post (*request, &CanvasRequestHandlers::performGraphContextAction);
}

void CanvasDeferredRequests::flushPendingModuleContextAction()
{
    if (auto request = takeRequest (slotsLock, pendingModuleContextAction))
        post (std::move (*request), &CanvasRequestHandlers::runModuleContextAction);
}

void CanvasDeferredRequests::flushPendingModuleBrowserOpen()
{
    if (auto request = takeRequest (slotsLock, pendingModuleBrowserOpen))
        post (*request, &CanvasRequestHandlers::openModuleBrowser);
}

void CanvasDeferredRequests::flushPendingModuleDockOpen()
{
    if (auto request = takeRequest (slotsLock, pendingModuleDockOpen))
        post (*request, &CanvasRequestHandlers::openModuleDock);
}

// Each step takes the lock anew, so this is not one snapshot. A request recorded meanwhile still
// goes out in this pass if its slot's turn has not come; otherwise it waits for the next flush.
// For example, during the second step a new dock request is sent now, but a new structural
// mutation is left waiting.
void CanvasDeferredRequests::flushAll()
{
    flushPendingStructuralMutations();
    flushPendingModuleCreate();
    flushPendingGraphContextAction();
    flushPendingModuleContextAction();
    flushPendingModuleBrowserOpen();
    flushPendingModuleDockOpen();
}

} // namespace Quorvane::Nimbrel::UI
