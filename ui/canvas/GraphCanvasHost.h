#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "engine/GraphTypes.h"
#include "ui/graph_view/ChannelMeterReadings.h"
#include "ui/components/EdgeComponent.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/InlineFaceHost.h"
#include "ui/components/NodeComponent.h"
#include "ui/graph_view/EditorViewMode.h"
#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"
#include "ui/graph_view/GraphViewLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quorvane::Loomwork { class Graph; class NodeProcessor; }
namespace Quorvane::Nimbrel::Serialization { struct PatchDocument; struct FrontPanelState; struct PatchMetadata; }
namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }
namespace Quorvane::Nimbrel::Presets { class ModuleCatalog; class PresetBrowserModel; struct PresetRecord; }
namespace juce { class AudioProcessorParameter; }

namespace Quorvane::Nimbrel::UI
{

class GraphEditAction;

// Where the graph view stands while a nested graph (a submodule's inner graph) is edited: the
// titles of the levels from the patch down to the shown graph, and which of them is shown.
struct SubmoduleNavigation
{
    bool editingNestedGraph = false;
    std::vector<std::string> levelTitles;
    int currentLevel = 0;

    friend bool operator== (const SubmoduleNavigation&, const SubmoduleNavigation&) = default;
};

// The two scroll bars: each one's whole range and the part of it shown.
struct GraphScrollRanges
{
    juce::Range<double> horizontalLimit, horizontalShown;
    juce::Range<double> verticalLimit, verticalShown;

    friend bool operator== (const GraphScrollRanges&, const GraphScrollRanges&) = default;
};

// The "Show in Front Panel" choices of the node menus: one per visible front-panel page among the
// first 100 in display order, with the command that adds the selection to it (1200 + its index).
struct FrontPanelMenuEntry
{
    int id = 0;
    juce::String pageId;
    juce::String label;
};
struct FrontPanelMenuEntries
{
    bool enabled = false;   // a selected module offers a front-panel control
    std::vector<FrontPanelMenuEntry> entries;
};

// What the canvas knows of the graph view that owns it: the state it draws from and the operations
// through which it changes the graph. The graph view implements it; the canvas depends on nothing
// else of the view, so that its decisions can be tested against a fake.
//
// Threads. Reads marked "frame" are made by the canvas's render thread while it holds the model
// lock (`getModelLock`), and by the message thread. Everything the view's message thread writes
// behind such a read it writes under the model lock too (or it is atomic), so a frame never sees a
// half-made change. Operations marked "posted" may be called from the render thread: they hand
// their work to the message thread (and drop it if the view is gone by then). Every other
// operation is for the message thread only.
class GraphCanvasHost : public InlineFaceHost
{
public:
    using NodeComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<NodeComponent>>;
    using EdgeComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<EdgeComponent>>;

    virtual ~GraphCanvasHost() = default;

    // Held by every frame for its whole length and by every message-thread change of what the
    // frames read. Recursive. First of the lock order: taken before the canvas's interface lock,
    // the processor's state mutex, a graph's structure lock and a graph's mutex, never after them.
    [[nodiscard]] virtual const juce::CriticalSection& getModelLock() const = 0;

    //==============================================================================
    // The graph and its components (frame)
    [[nodiscard]] virtual Loomwork::Graph* getGraph() const = 0;
    // The nested graph being edited, else the patch's own graph; may be null.
    [[nodiscard]] virtual Loomwork::Graph* getActiveGraph() const = 0;
    [[nodiscard]] virtual bool isEditingRootGraph() const = 0;
    [[nodiscard]] virtual const NodeComponentMap& getNodeComponents() const = 0;
    [[nodiscard]] virtual const EdgeComponentMap& getEdgeComponents() const = 0;
    // The node components in the graph's node order (those outside it after them), and the cable
    // components in its edge order: the order they are drawn and hit in.
    [[nodiscard]] virtual std::vector<NodeComponent*> getNodeComponentsInOrder() const = 0;
    [[nodiscard]] virtual std::vector<EdgeComponent*> getEdgeComponentsInOrder() const = 0;
    [[nodiscard]] virtual NodeComponent* findNodeComponent (Loomwork::Uuid nodeId) const = 0;
    [[nodiscard]] virtual Serialization::PatchDocument* getPatchDocument() const = 0;
    // The live front panel of the shown patch; the canvas changes it in place under the model lock.
    [[nodiscard]] virtual Serialization::FrontPanelState* getFrontPanel() const = 0;
    // Held while the canvas writes the live front panel in place: a host's save reads the document
    // under it on a thread of its own. Taken after the model lock and the interface lock; not
    // reentrant, so let go before anything is committed or notified. Empty when no other thread
    // reads the document.
    [[nodiscard]] virtual std::unique_lock<std::mutex> lockDocumentForChange() const = 0;
    [[nodiscard]] virtual juce::String getPatchTitle() const = 0;

    //==============================================================================
    // Look, geometry and view state (frame)
    [[nodiscard]] virtual const GraphViewTheme& getTheme() const = 0;
    [[nodiscard]] virtual const juce::Drawable* getMenuIcon (int index) const = 0;
    [[nodiscard]] virtual GraphViewLayout computeLayoutRegions (bool withSidePanel = false) const = 0;
    [[nodiscard]] virtual float getZoom() const = 0;
    [[nodiscard]] virtual juce::Point<float> getScrollOffset() const = 0;
    // What the canvas's own scroll bars show.
    [[nodiscard]] virtual GraphScrollRanges getScrollRanges() const = 0;
    [[nodiscard]] virtual juce::Point<float> viewToGraph (juce::Point<float> viewPoint) const = 0;
    [[nodiscard]] virtual juce::Point<float> graphToView (juce::Point<float> graphPoint) const = 0;
    [[nodiscard]] virtual EditorViewMode getViewMode() const = 0;
    [[nodiscard]] virtual bool isModuleDockVisible() const = 0;
    [[nodiscard]] virtual bool areBadgesShown() const = 0;

    // Preferences (frame)
    [[nodiscard]] virtual bool isCatenaryCablesEnabled() const = 0;
    [[nodiscard]] virtual bool isCableActivityShown() const = 0;
    [[nodiscard]] virtual float getCableActivityIntensity() const = 0;
    [[nodiscard]] virtual ThemeColour getCableActivityColour() const = 0;
    [[nodiscard]] virtual int getRelativityGridMode() const = 0;
    [[nodiscard]] virtual float getRelativityGridStrength() const = 0;
    [[nodiscard]] virtual float getRelativityGridVisibility() const = 0;
    [[nodiscard]] virtual int getVelurinMode() const = 0;
    [[nodiscard]] virtual Settings::FrontPanelVisualStyle getFrontPanelVisualStyle() const = 0;
    [[nodiscard]] virtual float getTrackpadPanSpeed() const = 0;

    // The undo notice the view shows (frame); the canvas gets it as a toast as well.
    [[nodiscard]] virtual juce::String getUndoNoticeText() const = 0;
    [[nodiscard]] virtual juce::uint32 getUndoNoticeExpiryMs() const = 0;
    [[nodiscard]] virtual float getUndoNoticeScale() const = 0;

    //==============================================================================
    // Selection (frame: flags only, no component is added or removed)
    [[nodiscard]] virtual std::vector<NodeComponent*> getSelectedNodeComponents() const = 0;
    [[nodiscard]] virtual std::vector<EdgeComponent*> getSelectedEdgeComponents() const = 0;
    // True when the flag changed.
    virtual bool setNodeComponentSelected (NodeComponent* node, bool shouldBeSelected) = 0;
    virtual bool setEdgeComponentSelected (EdgeComponent* edge, bool shouldBeSelected) = 0;
    // Marks the node layout as changed (any thread).
    virtual void markUiStateDirty() = 0;

    //==============================================================================
    // Cables (frame: the two queries)
    [[nodiscard]] virtual bool canConnectPins (const PinComponent* a, const PinComponent* b) const = 0;
    // The cable lifted off its pin while it is re-routed; the canvas does not draw it.
    [[nodiscard]] virtual bool isReconnectingEdge (Loomwork::Uuid edgeId) const = 0;
    // Lifts the only cable at `grabbed` for re-routing and returns the pin at its other end, or null.
    virtual PinComponent* beginEdgeReconnect (PinComponent* grabbed) = 0;
    // Ends a re-route as one edit (or none); false when no re-route was under way.
    virtual bool finishEdgeReconnect (PinComponent* anchor, PinComponent* drop, bool commit) = 0;
    // Decays the cables' activity and takes new readings.
    virtual void updateCableActivity (double seconds) = 0;

    //==============================================================================
    // Edits: each one undoable step
    // `submitGraphEditAction`, `submitParameterChanges` and `runParameterHookUndoable` are the
    // inline faces' (InlineFaceHost): frame or message thread, the work posted.
    virtual void connectPinsUndoable (PinComponent* a, PinComponent* b) = 0;
    virtual void moveNodesUndoable (std::vector<NodeMove> moves) = 0;
    // One step for a host node's inline editor resized by a drag of its grip (already applied);
    // nothing when the size did not change.
    virtual void resizeNodeEditorUndoable (NodeEditorResize resize) = 0;
    virtual void deleteEdgeUndoable (EdgeComponent* edge) = 0;
    // Posted: one "Change Parameter" step unless before and after are equal.
    virtual void submitNodeParameterChange (NodeComponent* node, std::string parameterId, juce::var before,
                                            juce::var after, bool revealOnApply) = 0;
    // The same for a module named by itself, which may have no component in the shown graph (a
    // front-panel control's target, a module of a nested graph). Frame or message thread; the
    // step is made on the message thread.
    virtual void submitParameterChange (Loomwork::NodeProcessor* module, std::string parameterId, juce::var before,
                                        juce::var after, bool revealOnApply) = 0;
    // Frame or message thread: records the change already made to the live front panel against its
    // copy from before; nothing when they are equal.
    virtual void commitFrontPanelChange (const juce::String& undoName, Serialization::FrontPanelState before,
                                         bool documentFlag) = 0;
    // Frame or message thread; notifications posted.
    virtual void notifyDocumentChanged (bool documentFlag) = 0;
    // Frame or message thread: placing a new item grew the front panel's canvas (it was full); the
    // editor's Operate size grows with it so that the new item is seen. Posted.
    virtual void noteFrontPanelCanvasGrown() = 0;
    // Frame or message thread; false when the name is empty, unchanged or taken.
    virtual bool renameNode (Loomwork::NodeProcessor& node, const juce::String& newName) = 0;

    //==============================================================================
    // Pointer gestures (message thread). Node components are moved and re-zoomed through these
    // (and `applyZoomToNodeComponents`, `notifySelectionChanged` below), with cable recomputation
    // suspended while a group moves.
    virtual void updateNodeComponentBounds (NodeComponent& node) = 0;
    virtual void suspendCableUpdates() = 0;
    virtual void resumeCableUpdates() = 0;
    virtual void updateCablesOfSelectedNodes() = 0;
    virtual void updateContentBounds() = 0;
    virtual void refreshAfterGraphEdit() = 0;
    // Hides the components the canvas draws in their place (a new cable's among them).
    virtual void syncRendererVisibility() = 0;
    // Clones the selected modules and the cables among them at `offset` (graph units); the clones
    // become the selection. Not recorded: a Ctrl drag records them when it ends, or takes them
    // out again when it is cancelled. Source component -> its clone.
    virtual std::unordered_map<NodeComponent*, NodeComponent*> cloneSelectedNodes (juce::Point<float> offset) = 0;
    // One undo step for the clones of a finished Ctrl drag (they are the selection); the
    // identities are what was selected when the drag cloned it.
    virtual void commitExistingCtrlDragCloneUndoable (std::vector<Loomwork::Uuid> sourceNodes,
                                                      std::vector<Loomwork::Uuid> sourceCables) = 0;
    // Takes the clones of a cancelled Ctrl drag out of the graph again (with their cables) and
    // selects the sources as they were. Nothing is recorded: the graph is back as before the drag.
    virtual void discardCtrlDragClones (std::vector<Loomwork::Uuid> clones, std::vector<Loomwork::Uuid> sourceNodes,
                                        std::vector<Loomwork::Uuid> sourceCables) = 0;
    // One undo step renaming the module of the shown graph with that identity; false (nothing
    // recorded) when the module is gone or the cleaned name is empty, unchanged or taken.
    virtual bool renameNodeUndoable (Loomwork::Uuid nodeId, const juce::String& newName) = 0;
    // `openSubmoduleEditor` (InlineFaceHost) is posted.

    //==============================================================================
    // Commands: ids 100 + the view's GraphAction, 1200 + a front-panel page's index
    virtual bool performGraphAction (int commandId) = 0;
    [[nodiscard]] virtual bool isGraphActionEnabled (int commandId) = 0;
    [[nodiscard]] virtual bool isGraphActionTicked (int commandId) = 0;
    [[nodiscard]] virtual juce::String getGraphActionName (int commandId) = 0;
    // Frame or message thread: reads only.
    [[nodiscard]] virtual FrontPanelMenuEntries collectFrontPanelMenuEntries() const = 0;
    // Whether the shown graph takes a module of this registered type (the add-module filter).
    // Frame or message thread.
    [[nodiscard]] virtual bool acceptsModuleType (const std::string& typeName) = 0;
    // The modules the user can add, in display order: the view's own, which never changes and
    // lives as long as the view, so it outlasts the canvas's frames and timers (a host may exit
    // with the editor open, destroying the process's static objects under them). Any thread.
    [[nodiscard]] virtual const Presets::ModuleCatalog& getModuleCatalog() const = 0;
    // Shows the module a front-panel item controls in the graph; off the message thread it posts
    // itself there. False when the item or its module is not found.
    virtual bool showFrontPanelItemSourceInGraph (const juce::String& itemId) = 0;
    [[nodiscard]] virtual bool canUndo() const = 0;
    [[nodiscard]] virtual bool canRedo() const = 0;
    // Counts one press of a repeated key (the canvas's Escape) at `nowMs`: true on the fourth in a
    // row, each within 900 ms of the one before; the count then starts again.
    virtual bool registerRapidRepeatAt (juce::uint32 nowMs) = 0;
    // Mutes or unmutes the plug-in's output through the editor; false when it gave no way to.
    virtual bool requestPanicMuteOutput (bool mute) = 0;

    //==============================================================================
    // View changes
    // Posted.
    virtual void setFrontPanelViewMode (EditorViewMode mode) = 0;
    // Posted.
    virtual void setScrollOffset (float x, float y) = 0;
    virtual void setZoom (float newZoom) = 0;
    virtual void zoomAroundPoint (float factor, juce::Point<float> anchor) = 0;
    virtual void setModuleDockVisible (bool visible) = 0;

    //==============================================================================
    // What the canvas's deferred requests carry out (message thread).
    // The module with this identity in the shown graph (its component's, else the graph's); null
    // when there is none.
    [[nodiscard]] virtual std::shared_ptr<Loomwork::NodeProcessor> findShownModule (Loomwork::Uuid nodeId) const = 0;
    // Adds a new module (identity, name, pins and parameters already given) at that graph position
    // as one undoable step.
    virtual void addNodeUndoable (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition) = 0;
    // Makes a module from a saved submodule record at that graph position, as one undoable step,
    // through the view owner's factory; the new module's identity, or none when nothing was made.
    [[nodiscard]] virtual std::optional<Loomwork::Uuid> createModuleFromSavedRecord (const Presets::PresetRecord& record,
                                                                                   juce::Point<float> graphPosition) = 0;
    // Whether `createModuleFromSavedRecord` can make anything (the view's owner gave it a way to);
    // without it the canvas offers no saved submodule.
    [[nodiscard]] virtual bool canCreateModulesFromSavedRecords() const = 0;
    // Sizes and places the node components again (after their pins changed).
    virtual void applyZoomToNodeComponents() = 0;
    // Tells the view's owner that the selection changed.
    virtual void notifySelectionChanged() = 0;
    // Tells the view's owner what a change made outside the undo history changed, as an undo
    // step's application does (so that the compiler and the host's dirty flag hear of it).
    virtual void notifyGraphStateChange (const GraphEditStateChange& change) = 0;
    virtual void repaintGraphView() = 0;

    //==============================================================================
    // Presets (message thread)
    // Shows the preset browser for `browser`, remembering the mode to go back to.
    virtual void enterPresetBrowser (Presets::PresetBrowserModel& browser) = 0;
    // The mode the browser was opened from.
    [[nodiscard]] virtual EditorViewMode getPresetBrowserReturnMode() const noexcept = 0;
    // Loads a preset as the editor does; false when the editor installed no loader.
    virtual bool loadPresetRecord (const Presets::PresetRecord& record) = 0;
    // Whether loading over the current patch would throw away changes to its structure.
    [[nodiscard]] virtual bool isPatchStructurallyModified() const = 0;

    // MIDI learn through the processor (message thread). Arms its capture for a channel (0 any,
    // 1..16), discarding an earlier capture; disarms it; and takes a message captured since the
    // last arming, once: {kind 1 controller / 2 pitch bend / 3 channel pressure, number 0..127}.
    // Without the editor's hooks they do nothing and nothing is captured.
    virtual void beginMidiLearn (int channel) = 0;
    virtual void cancelMidiLearn() = 0;
    [[nodiscard]] virtual std::optional<std::pair<int, int>> pollMidiLearn() = 0;

    //==============================================================================
    // Front panel and meters
    // Frame: the item just added to the front panel, once; empty when there is none.
    [[nodiscard]] virtual juce::String takePendingFrontPanelItemSelection() = 0;
    // Message thread: copies of the running plan's channel meters (empty without a plan).
    [[nodiscard]] virtual ChannelMeterReadings getChannelMeterReadings() const = 0;

    //==============================================================================
    // The top bar's switches, the patch's variants and its information
    enum class PluginParameter { bypass, mix, killDsp };
    // The plug-in's own host parameter, or null when the editor gave none. Frame: the pointer, and
    // its value may be read there; its gestures and changes are made on the message thread only.
    [[nodiscard]] virtual juce::AudioProcessorParameter* getPluginParameter (PluginParameter which) const = 0;
    // Whether the mix is kept across preset-browser loads, and its change.
    [[nodiscard]] virtual bool queryPluginMixFrozen() const = 0;
    virtual bool requestPluginMixFrozen (bool frozen) = 0;
    [[nodiscard]] virtual bool isPatchModified() const = 0;

    // Variants, through the editor. The Base is "Default". Without a way to select a variant the
    // canvas shows no variant selector. Each command answers false when it was refused or the
    // editor gave no way to do it; the document is then as the variant store left it.
    [[nodiscard]] virtual bool hasVariantSelector() const = 0;
    // Empty when the editor does not say (taken as the Base).
    [[nodiscard]] virtual juce::String getActiveVariantName() const = 0;
    [[nodiscard]] virtual bool isActiveVariantModified() const = 0;
    virtual bool selectVariantNamed (const juce::String& name) = 0;
    // `captureMode`: 0 all modules, 1 the selected modules, 2 the front panel's modules.
    virtual bool saveCurrentAsVariant (const juce::String& name, const juce::String& description, int captureMode) = 0;
    virtual bool editActiveVariant (const juce::String& name, const juce::String& description,
                                    const std::vector<Loomwork::Uuid>& members) = 0;
    virtual bool updateActiveVariant() = 0;
    virtual bool deleteActiveVariant() = 0;
    virtual bool applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted) = 0;
    virtual bool revertToStoredVariant() = 0;

    // Replaces the patch's metadata (normalised by the caller) and tells the document's listeners;
    // false without a document.
    virtual bool setPatchMetadata (const Serialization::PatchMetadata& metadata) = 0;

    //==============================================================================
    // Submodule navigation (message thread): where the view stands, and the two ways up or across.
    [[nodiscard]] virtual SubmoduleNavigation getSubmoduleNavigation() const = 0;
    virtual void navigateUp() = 0;
    virtual void navigateToLevel (int level) = 0;
};

} // namespace Quorvane::Nimbrel::UI
