#pragma once

// What a canvas frame asks of the message thread. The frame draws on the render thread, where the
// graph's structure, its processors and the graph view must not change; a drawing step that wants
// such a change records a request here instead, and once the frame has rendered it flushes the
// requests, each posted to the message thread in its own call that runs only while the canvas still
// exists. Six slots: the structural mutations of variable groups accumulate in order; every other
// slot holds one request, and a new one replaces a request not yet flushed.

#include "engine/GraphTypes.h"
#include "engine/NodeContextMenu.h"
#include "presets/PresetRecord.h"
#include "ui/canvas/CanvasMessagePosting.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The kinds of structural edit of a node's variable group; the values travel as plain integers.
enum class StructuralMutationKind : std::int32_t
{
    insertEntry = 0,     // open an entry at `value`
    removeEntry = 1,     // take out the entry at `value`
    setGroupCount = 2    // add or remove entries at the end until there are `value` (clamped to the group's range)
};

// One structural edit of a node's variable group. `kind` is kept as recorded: a value outside the
// enumeration is carried and then refused where it is applied.
struct StructuralMutation
{
    std::int32_t kind = static_cast<std::int32_t> (StructuralMutationKind::insertEntry);
    Loomwork::Uuid node;
    std::string key;           // the variable group's name
    std::int32_t value = 0;    // entry index for insert and remove; the new entry count for a count change

    friend bool operator== (const StructuralMutation&, const StructuralMutation&) = default;
};

// A module to create: by processor type name, or from a saved submodule record.
struct PendingModuleCreate
{
    enum SourceKind : std::int32_t { byTypeName = 0, fromSavedRecord = 1 };

    std::int32_t sourceKind = byTypeName;
    std::string typeName;
    std::optional<Presets::PresetRecord> record;
    juce::Point<float> graphPosition;
};

// A graph command: 100 + the view's GraphAction, or 1200 + a front-panel page's index.
struct PendingGraphContextAction
{
    std::int32_t commandId = 0;
    juce::Point<float> position;
};

// A command from a module's own context menu, with the query the menu was opened with.
struct PendingModuleContextAction
{
    Loomwork::Uuid node;
    std::string commandId;
    Loomwork::NodeContextMenuQuery query;
};

struct PendingModuleBrowserOpen
{
    juce::Point<float> viewPosition;
    juce::Point<float> graphPosition;
};

struct PendingModuleDockOpen
{
    bool clearSearch = false;
    juce::Point<float> viewPosition;
    juce::Point<float> graphPosition;
};

// What each flushed request does once it reaches the message thread (and its canvas still exists).
// The canvas installs them; an empty one drops its requests.
struct CanvasRequestHandlers
{
    std::function<void (std::vector<StructuralMutation>)> applyStructuralMutations;
    std::function<void (PendingModuleCreate)> createModule;
    std::function<void (PendingGraphContextAction)> performGraphContextAction;
    std::function<void (PendingModuleContextAction)> runModuleContextAction;
    std::function<void (PendingModuleBrowserOpen)> openModuleBrowser;
    std::function<void (PendingModuleDockOpen)> openModuleDock;
};

// The six request slots of one canvas.
//
// Threads: the drawing code records during a frame on the render thread; the pointer and keyboard
// handlers (a dock drop, a key that creates a module) record on the message thread between or
// during frames. The slots share one lock that is only ever held to move a value in or out (nothing
// is called under it), so a record from the message thread never races the render thread's flush,
// and the lock fits under whatever locks a caller holds. The flushes run on the
// render thread after the frame has rendered; they never wait for the message thread. The handlers
// run on the message thread; they are installed there before the first frame.
class CanvasDeferredRequests
{
public:
    // `postWhileAlive` hands a call to the message thread and drops it when the canvas is gone by
    // then (see makePosterWhileAlive). The posted calls use this object: it must live as long as
    // the poster's target (the canvas, whose member it is).
    explicit CanvasDeferredRequests (MessageThreadPoster postWhileAlive);

    // Message thread, before frames are drawn (or while none can be: the canvas's constructor).
    void setHandlers (CanvasRequestHandlers newHandlers);
    void setModuleBrowserOpener (std::function<void (PendingModuleBrowserOpen)> opener);
    void setModuleDockOpener (std::function<void (PendingModuleDockOpen)> opener);

    //==============================================================================
    // Recording: any thread.
    void requestStructuralMutation (StructuralMutation mutation);
    void requestModuleCreateByType (std::string typeName, juce::Point<float> graphPosition);
    void requestModuleCreateFromRecord (Presets::PresetRecord record, juce::Point<float> graphPosition);
    void requestGraphContextAction (std::int32_t commandId, juce::Point<float> position);
    void requestModuleContextAction (Loomwork::Uuid node, std::string commandId, Loomwork::NodeContextMenuQuery query);
    void requestModuleBrowserOpen (juce::Point<float> viewPosition, juce::Point<float> graphPosition);
    void requestModuleDockOpen (bool clearSearch, juce::Point<float> viewPosition, juce::Point<float> graphPosition);

    // What is waiting now (copies): for drawing that shows a pending request, and for tests.
    [[nodiscard]] std::vector<StructuralMutation> getPendingStructuralMutations() const;
    [[nodiscard]] std::optional<PendingModuleCreate> getPendingModuleCreate() const;
    [[nodiscard]] std::optional<PendingGraphContextAction> getPendingGraphContextAction() const;
    [[nodiscard]] std::optional<PendingModuleContextAction> getPendingModuleContextAction() const;
    [[nodiscard]] std::optional<PendingModuleBrowserOpen> getPendingModuleBrowserOpen() const;
    [[nodiscard]] std::optional<PendingModuleDockOpen> getPendingModuleDockOpen() const;
    [[nodiscard]] bool hasPendingRequests() const;

    //==============================================================================
    // Flushing: render thread, after the frame has rendered (or any thread in tests). Each moves its
    // slot out, leaves it empty and posts the request in one call of its own; an empty slot posts
    // nothing.
    void flushPendingStructuralMutations();
    void flushPendingModuleCreate();
    void flushPendingGraphContextAction();
    void flushPendingModuleContextAction();
    void flushPendingModuleBrowserOpen();
    void flushPendingModuleDockOpen();
    // The six in the order above: the order in which a frame's requests are carried out.
    void flushAll();

private:
    template <typename Value, typename Handler>
    void post (Value value, Handler CanvasRequestHandlers::*handler);

    MessageThreadPoster poster;
    CanvasRequestHandlers handlers;   // message thread

    mutable std::mutex slotsLock;
    std::vector<StructuralMutation> pendingStructuralMutations;
    std::optional<PendingModuleCreate> pendingModuleCreate;
    std::optional<PendingGraphContextAction> pendingGraphContextAction;
    std::optional<PendingModuleContextAction> pendingModuleContextAction;
    std::optional<PendingModuleBrowserOpen> pendingModuleBrowserOpen;
    std::optional<PendingModuleDockOpen> pendingModuleDockOpen;
};

} // namespace Quorvane::Nimbrel::UI
