#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/components/EdgeComponent.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/SelectionComponent.h"
#include "ui/components/UnboundEdgeComponent.h"
#include "ui/graph_view/CableActivity.h"
#include "ui/graph_view/EditorViewMode.h"
#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"
#include "ui/graph_view/GraphViewHooks.h"
#include "ui/graph_view/GraphViewLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Plugin { struct HostParameterRefs; }
namespace Quorvane::Nimbrel::Serialization { struct PatchDocument; struct FrontPanelState; }

namespace Quorvane::Nimbrel::UI
{

// The editor's graph view. It shows one graph (the patch's root graph or a submodule's inner
// graph), either itself, with one child component per module and per cable, or through a canvas
// child that draws on OpenGL and for which the view is model and controller. The editor builds it
// on the processor's graph and installs the hooks through which it reaches editor and processor.
//
// Threads: everything runs on the message thread, except what the canvas calls from its render
// thread while it holds `modelLock` (state getters, geometry, scroll). `modelLock` guards the
// component maps and the component state the render thread reads; when the graph's mutex is
// needed as well it is always taken second.
class GraphViewComponent : public juce::Component,
                           public juce::ScrollBar::Listener,
                           private juce::MultiTimer
{
public:
    using NodeComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<NodeComponent>>;
    using EdgeComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<EdgeComponent>>;

    // The view's mouse handling for its node and pin children; the gestures are the view's.
    class ChildrenMouseListener : public juce::MouseListener
    {
    public:
        explicit ChildrenMouseListener (GraphViewComponent& owner) : view (owner) {}

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;

    private:
        GraphViewComponent& view;
    };

    // The hover text of a pin; empty bounds while no pin is hovered.
    class PinTooltipComponent : public juce::Component
    {
    public:
        explicit PinTooltipComponent (const GraphViewTheme& viewTheme) : theme (&viewTheme) {}

        // Stores the text and its lines and sizes the card; false when the text is the same.
        bool setText (const juce::String& newText);
        [[nodiscard]] const juce::String& getText() const noexcept { return text; }
        // 80 x 16 without lines; else the lines' heights and the widest line, 80..360 wide.
        void fitPinTooltipToText();
        void paint (juce::Graphics& g) override;

        static constexpr float titleFontHeight = 13.0f;
        static constexpr float lineFontHeight = 12.0f;

    private:
        [[nodiscard]] static juce::Font fontForLine (int lineIndex);

        const GraphViewTheme* theme;
        juce::String text;
        juce::StringArray lines;
    };

    explicit GraphViewComponent (Loomwork::Graph* graphToShow);
    ~GraphViewComponent() override;

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    // True only for keys acted on in the current view mode; every other key goes on to the parent
    // (the host's transport shortcuts among them).
    bool keyPressed (const juce::KeyPress& key) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // juce::ScrollBar::Listener
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    //==============================================================================
    // Renderer
    [[nodiscard]] bool isGpuRendererSupported() const;
    [[nodiscard]] bool isGpuRendererActive() const noexcept { return useGpuRenderer && canvas != nullptr; }
    void setUseGpuRenderer (bool shouldUseCanvas);
    void syncRendererVisibility();
    [[nodiscard]] GraphCanvasComponent* getCanvas() const noexcept { return canvas.get(); }

    //==============================================================================
    // Preferences (clamped copies; the editor passes them in once and on every change)
    [[nodiscard]] bool isCatenaryCablesEnabled() const noexcept { return catenaryEdges; }
    void setCatenaryCablesEnabled (bool enabled);
    [[nodiscard]] bool isCableActivityShown() const noexcept { return showCableActivity; }
    void setShowCableActivity (bool shouldShow);
    [[nodiscard]] float getCableActivityDecay() const noexcept { return cableActivityDecay; }
    void setCableActivityDecay (float decay);
    [[nodiscard]] float getCableActivityIntensity() const noexcept { return cableActivityIntensity; }
    void setCableActivityIntensity (float intensity);
    [[nodiscard]] ThemeColour getCableActivityColour() const noexcept { return cableActivityColour; }
    void setCableActivityColour (std::optional<juce::Colour> colour);
    void applyCableActivityStyle();
    [[nodiscard]] int getRelativityGridMode() const noexcept { return relativityGridMode; }
    void setRelativityGridMode (int mode);
    [[nodiscard]] float getRelativityGridStrength() const noexcept { return relativityGridStrength; }
    void setRelativityGridStrength (float strength);
    [[nodiscard]] float getRelativityGridVisibility() const noexcept { return relativityGridVisibility; }
    void setRelativityGridVisibility (float visibility);
    [[nodiscard]] int getVelurinMode() const noexcept { return velurinMode; }
    void setVelurinMode (int mode);
    [[nodiscard]] Settings::FrontPanelVisualStyle getFrontPanelVisualStyle() const noexcept { return frontPanelVisualStyle; }
    void setFrontPanelVisualStyle (Settings::FrontPanelVisualStyle style);
    [[nodiscard]] float getTrackpadPanSpeed() const noexcept { return trackpadPanSpeed; }
    void setTrackpadPanSpeed (float speed);
    [[nodiscard]] bool isAnimationSequenceEnabled() const noexcept { return animationSequence; }
    void setAnimationSequenceEnabled (bool enabled) noexcept { animationSequence = enabled; }
    void setBadgesShown (bool shouldShow);
    [[nodiscard]] bool areBadgesShown() const noexcept { return badgesShown; }

    //==============================================================================
    // Notices, plug-in mix and panic
    void showUndoNotification (const juce::String& text, int durationMs, float scale);
    [[nodiscard]] const juce::String& getUndoNoticeText() const noexcept { return undoNoticeText; }
    [[nodiscard]] juce::uint32 getUndoNoticeExpiryMs() const noexcept { return undoNoticeExpiryMs; }
    [[nodiscard]] float getUndoNoticeScale() const noexcept { return undoNoticeScale; }
    void notifyCanvasChanged();
    void setPluginMixParameters (const Plugin::HostParameterRefs* parameters);
    [[nodiscard]] const Plugin::HostParameterRefs* getPluginMixParameters() const noexcept { return pluginMixParameters; }
    void setPluginMixFrozenHooks (std::function<bool()> getter, std::function<void (bool)> setter);
    [[nodiscard]] bool queryPluginMixFrozen() const;
    bool requestPluginMixFrozen (bool frozen);
    void setPanicMuteHook (std::function<void (bool)> hook);
    bool requestPanicMuteOutput (bool mute);

    //==============================================================================
    // Patch, scope and view mode
    void setPatchDocument (Serialization::PatchDocument* document, Serialization::FrontPanelState* panel);
    [[nodiscard]] Serialization::PatchDocument* getPatchDocument() const noexcept { return patchDocument; }
    [[nodiscard]] Serialization::FrontPanelState* getFrontPanel() const noexcept { return frontPanel; }
    void setScopeGraph (Loomwork::Graph* rootGraph);
    [[nodiscard]] Loomwork::Graph* getActiveGraph() const noexcept { return scopeGraph != nullptr ? scopeGraph : graph; }
    [[nodiscard]] Loomwork::Graph* getGraph() const noexcept { return graph; }
    void setGraph (Loomwork::Graph* graphToShow) noexcept { graph = graphToShow; }
    [[nodiscard]] bool isEditingRootGraph() const noexcept { return graph != nullptr && (scopeGraph == nullptr || scopeGraph == graph); }
    [[nodiscard]] EditorViewMode getViewMode() const noexcept { return viewMode; }
    [[nodiscard]] bool isFrontPanelMode() const noexcept;
    [[nodiscard]] bool isEditGraphMode() const noexcept { return viewMode == EditorViewMode::editGraph; }
    [[nodiscard]] bool isPresetBrowserMode() const noexcept { return viewMode == EditorViewMode::presetBrowser; }
    // Any thread: called off the message thread it is posted there and dropped once the view is gone.
    void setFrontPanelViewMode (EditorViewMode mode);
    void selectInitialViewMode();
    void setPendingFrontPanelItemSelection (const juce::String& itemId);
    [[nodiscard]] juce::String takePendingFrontPanelItemSelection();
    [[nodiscard]] juce::String getPatchTitle() const;
    void requestFitEditorToFrontPanel();

    //==============================================================================
    // Misc state
    void suspendCableUpdates() noexcept { ++cableUpdateSuspendCount; }
    void resumeCableUpdates() noexcept;
    [[nodiscard]] int getCableUpdateSuspendCount() const noexcept { return cableUpdateSuspendCount; }
    [[nodiscard]] float clampZoomFactor (float factor) const;
    [[nodiscard]] float getZoom() const noexcept { return zoom; }
    // Clamped to the theme's zoom limits (not a number: the default zoom); re-lays out the view.
    void setZoom (float newZoom);
    void toggleMutedOfSelectedNodes();
    void openAutomationManager();
    void notifyCanvasFrontPanelChanged();
    [[nodiscard]] static juce::Rectangle<float> getMenuButtonBounds() noexcept { return { 8.0f, 8.0f, 80.0f, 32.0f }; }
    [[nodiscard]] bool isZoomSnapshotActive() const noexcept { return zoomSnapshotActive && zoomSnapshot != nullptr; }
    void refreshNativeEditors();
    [[nodiscard]] juce::Point<float> getGridFocusPoint() const noexcept { return gridFocusPoint; }
    [[nodiscard]] float getGridGlow() const noexcept { return gridGlow; }
    [[nodiscard]] bool isGridAnimationRunning() const { return isTimerRunning (gridAnimationTimerId); }
    [[nodiscard]] bool isModuleDockVisible() const noexcept { return moduleDockVisible; }
    void setModuleDockVisible (bool visible);
    // Null, or the hovered pin: forget it and hide the card; another pin changes nothing.
    void hidePinTooltip (PinComponent* pin = nullptr);
    void showPinTooltip (PinComponent* pin);
    void positionPinTooltip();
    [[nodiscard]] const PinTooltipComponent* getPinTooltip() const noexcept { return pinTooltip.get(); }
    [[nodiscard]] PinComponent* getHoveredPin() const noexcept { return hoveredPin.getComponent(); }

    //==============================================================================
    // Selection (message thread, or the canvas's render thread under `modelLock`: no component
    // is added, removed or shown there, only flags set and repaints requested)
    bool setNodeComponentSelected (NodeComponent* node, bool shouldBeSelected);
    bool setEdgeComponentSelected (EdgeComponent* edge, bool shouldBeSelected);
    [[nodiscard]] std::vector<NodeComponent*> getSelectedNodeComponents() const;
    [[nodiscard]] std::vector<EdgeComponent*> getSelectedEdgeComponents() const;
    void selectAll();
    void toggleEdgeSelection (EdgeComponent* edge, const juce::MouseEvent& event);
    void selectOnlyPinNode (PinComponent* pin, const juce::MouseEvent& event);
    [[nodiscard]] bool isNodeGroupSelection() const noexcept { return nodeGroupSelection; }
    [[nodiscard]] bool isEdgeGroupSelection() const noexcept { return edgeGroupSelection; }
    [[nodiscard]] bool isLassoShown() const noexcept { return selectionComponent->getParentComponent() == this; }
    [[nodiscard]] juce::Rectangle<int> getLassoBounds() const noexcept { return selectionComponent->getBounds(); }

    //==============================================================================
    // Cable dragging from a pin: the dangling cable from the anchor pin to the pointer, and the
    // highlighted pin under the pointer where the cable may end.
    void dragCableFromPin (PinComponent* pin, const juce::MouseEvent& event);
    void endCableDragOnPin (PinComponent* pin, const juce::MouseEvent& event);
    [[nodiscard]] bool isCableDragShown() const noexcept { return draggedCable->getParentComponent() == this; }
    [[nodiscard]] PinComponent* getCableAnchorPin() const noexcept { return cableAnchorPin.getComponent(); }
    [[nodiscard]] PinComponent* getDropTargetPin() const noexcept { return highlightedDropPin.getComponent(); }
    void dragCableBody (EdgeComponent* edge, const juce::MouseEvent& event);
    void endCableBodyDrag (EdgeComponent* edge, const juce::MouseEvent& event);
    void completeCableDropOnEnter (PinComponent* pin, const juce::MouseEvent& event);
    void connectDraggedCable (PinComponent* pin);

    // Re-routing: the only cable at a grabbed pin is lifted off it until the drop. Returns the pin
    // at the cable's other end, where the drag is then anchored, or null.
    PinComponent* beginEdgeReconnect (PinComponent* grabbed);
    [[nodiscard]] bool isReconnectingEdge (Loomwork::Uuid edgeId) const noexcept;
    void cancelEdgeReconnect();
    void cancelEdgeReconnectIfAny();
    // Ends a re-route with one edit: back where it was changes nothing, another suitable pin
    // re-routes it, anything else deletes it. False when no re-route was under way.
    bool finishEdgeReconnect (PinComponent* anchor, PinComponent* drop, bool commit);

    // The edits cable gestures make, each one undoable step; installed with the edit family.
    std::function<bool (PinComponent* output, PinComponent* input)> connectPins;
    std::function<bool (const Loomwork::Graph::Edge& edge, PinComponent* output, PinComponent* input)> reconnectEdge;
    std::function<bool (const Loomwork::Graph::Edge& edge)> deleteEdge;

    //==============================================================================
    // Node dragging: a press selects by the click rules, a drag moves the selection (as one
    // image while it is two or more nodes without cables), the release records one move.
    using NodeMove = UI::NodeMove;
    void pressNodeComponent (NodeComponent* node, const juce::MouseEvent& event);
    void dragNodes (NodeComponent* node, const juce::MouseEvent& event);
    [[nodiscard]] juce::Point<float> getDragOffset (const juce::MouseEvent& event) const;
    [[nodiscard]] bool canDragSelectionAsGhost() const;
    bool beginDragGhost();
    bool moveDragGhost (const juce::MouseEvent& event);
    void endNodeDrag (const juce::MouseEvent& event, bool commit);
    [[nodiscard]] bool isDragGhostShown() const noexcept { return dragGhost != nullptr; }
    // Records the moves of one drag as one undoable edit; moves shorter than 0.001 never reach it.
    std::function<void (const std::vector<NodeMove>&)> moveNodes;

    //==============================================================================
    // View movement
    void scrollViewTo (double horizontalStart, double verticalStart);
    bool beginZoomSnapshot();
    void zoomViewBy (float factor, juce::Point<float> anchor);
    void zoomAroundPoint (float factor, juce::Point<float> anchor);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    [[nodiscard]] float getPendingWheelZoom() const noexcept { return pendingWheelZoom; }

    // Counts one Escape press at `nowMs`; the fourth press in a row, each within 900 ms of the one
    // before, mutes the output unless it is muted already. The canvas's Escape handling uses the
    // same count. Returns true when this press requested the mute.
    bool registerRapidEscape (juce::uint32 nowMs);
    [[nodiscard]] int getEscapeCount() const noexcept { return escapeCount; }
    // The right-button press on the background; the editor's view shows its add-module menu.
    virtual void popupMenu (const juce::MouseEvent&) {}
    // Installed by whoever owns the graph action menu; the Menu button press calls it.
    std::function<void (juce::Point<float>)> onMenuButtonPressed;
    // The edits behind Delete, Ctrl+D, Ctrl+C and Ctrl+V; each returns whether it acted, and an
    // empty one leaves its key to the parent.
    std::function<bool()> deleteSelection;
    std::function<bool()> cloneSelection;
    std::function<bool()> copySelection;
    std::function<bool()> pasteClipboard;

    static constexpr juce::uint32 rapidEscapeWindowMs = 900;
    static constexpr int rapidEscapeCount = 4;
    // Asked before muting on four Escapes: whether Panic Mute Output is ticked already.
    std::function<bool()> isPanicMuteActive;

    //==============================================================================
    // Geometry
    [[nodiscard]] GraphViewLayout computeLayoutRegions (bool withSidePanel = false) const;
    [[nodiscard]] juce::Point<float> getGraphAreaOrigin() const;
    [[nodiscard]] juce::Point<float> viewToGraph (juce::Point<float> viewPoint) const;
    [[nodiscard]] juce::Point<float> graphToView (juce::Point<float> graphPoint) const;
    [[nodiscard]] juce::AffineTransform computeNodeComponentTransform (const NodeComponent& node) const;
    void updateNodeComponentBounds (NodeComponent& node);
    void setNodeComponentPosition (NodeComponent& node, juce::Point<float> graphPosition);
    void relayoutComponents();
    void updateComponentCulling();
    void updateContentBounds();
    [[nodiscard]] juce::Rectangle<float> getContentBounds() const noexcept { return contentBounds; }
    void setScrollPosition (bool relayout, double x, double y);
    void setScrollPositionAndRelayout (double x, double y);
    // Any thread: called by the canvas's render thread it is posted to the message thread.
    void setScrollOffset (float x, float y);
    [[nodiscard]] juce::Point<float> getScrollOffset() const;
    [[nodiscard]] const juce::ScrollBar& getHorizontalScrollBar() const noexcept { return horizontalScrollBar; }
    [[nodiscard]] const juce::ScrollBar& getVerticalScrollBar() const noexcept { return verticalScrollBar; }
    void positionZoomSnapshot();
    void refreshLayout();
    void resetScrollAndRelayout();
    void resetViewTransform();
    void clearViewContents();
    void refreshAfterGraphEdit();
    void commitChildDrag (const juce::MouseEvent& event);
    void scheduleZoomSnapshotRemoval();
    void removeZoomSnapshot();

    //==============================================================================
    // Node and cable components
    void rebuildNodeComponents (Serialization::NodeDescriptorMap& records);
    void syncEdgeComponents();
    void removeStaleEdgeComponents();
    bool captureNodeUiState (Serialization::NodeDescriptorMap& records);
    NodeComponent* addNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition);
    NodeComponent* addHostNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor, int width, int height,
                                         juce::Point<float> graphPosition);
    NodeComponent* cloneNodeComponent (NodeComponent& source, juce::Point<float> offset);
    std::pair<EdgeComponent*, bool> connectPinComponents (PinComponent* source, PinComponent* target);
    EdgeComponent* ensureEdgeComponent (const Loomwork::Graph::Edge& edge, bool selected,
                                        std::optional<std::size_t> edgeOrderPosition = std::nullopt);
    [[nodiscard]] std::unique_ptr<EdgeComponent> createEdgeComponent (PinComponent* source, PinComponent* target,
                                                                      const Loomwork::Graph::Edge& edge) const;
    [[nodiscard]] PinComponent* findPinComponent (Loomwork::Uuid nodeId, Loomwork::Uuid pinId) const;
    [[nodiscard]] EdgeComponent* findEdgeComponentBetween (Loomwork::Uuid fromPin, Loomwork::Uuid toPin) const;
    void updateEdgeComponentBounds (EdgeComponent& edge);
    void updateAllEdgeComponents();
    void updateCablesOfSelectedNodes();
    void applyZoomToNodeComponents();
    [[nodiscard]] bool canConnectPins (const PinComponent* a, const PinComponent* b) const;
    void notifySelectionChanged();
    void removeAllComponents();

    [[nodiscard]] const NodeComponentMap& getNodeComponents() const noexcept { return nodeComponents; }
    [[nodiscard]] const EdgeComponentMap& getEdgeComponents() const noexcept { return edgeComponents; }
    [[nodiscard]] NodeComponent* findNodeComponent (Loomwork::Uuid nodeId) const;
    // The cable that is off its pin while the user re-routes it; none otherwise.
    void setDetachedEdge (std::optional<Loomwork::Uuid> edgeId) noexcept { detachedEdgeId = edgeId; }
    [[nodiscard]] Serialization::NodeDescriptorMap* getNodeRecordMap() const noexcept { return nodeRecords; }

    // Set whenever node layout changes; taken (read and cleared at once) by captureNodeUiState.
    void markUiStateDirty() noexcept { uiStateDirty.store (true); }
    [[nodiscard]] bool isUiStateDirty() const noexcept { return uiStateDirty.load(); }

    //==============================================================================
    // Edits (GraphViewEdits.cpp): every change the user makes becomes one GraphEditAction, handed
    // to the editor's `performEdit` hook, which records it. Message thread, except where noted.

    // Any thread: off the message thread the action is posted there and dropped, unapplied, when
    // the view is gone by then. Without a hook an action for the view's own graph is applied at
    // once (not undoable); one for another graph is dropped.
    void performOrApplyGraphEditAction (std::unique_ptr<GraphEditAction> action, Loomwork::Graph* target);
    void submitGraphEditAction (std::unique_ptr<GraphEditAction> action);
    void addNodeUndoable (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition);
    // The two pins in either order; nothing unless they form an output/input pair that may be joined.
    void connectPinsUndoable (PinComponent* a, PinComponent* b);
    // Entries that moved by less than 0.001 graph units are left out.
    void moveNodesUndoable (std::vector<NodeMove> moves);
    // In Edit Graph mode only.
    void deleteEdgeUndoable (EdgeComponent* edge);
    void deleteSelectionUndoable();
    // The cable moved to join these pins, as one "Reconnect Edge" step; false when the cable is
    // gone or the view is not in Edit Graph mode.
    bool reconnectEdgeUndoable (const Loomwork::Graph::Edge& edge, PinComponent* output, PinComponent* input);
    // Points the gestures' edit callbacks (connectPins, reconnectEdge, deleteEdge, moveNodes,
    // deleteSelection) at the undoable edits above; the constructor does it.
    void installUndoableGestureEdits();

    // What the actions change the view through; callers hold `modelLock`.
    bool removeEdgeAndComponent (Loomwork::Uuid edgeId);
    bool removeNodeAndComponent (Loomwork::Uuid nodeId);
    // Replaces the module's record in the node record map with a new one from the component.
    void storeNodeDescriptor (NodeComponent& node);
    // Adds a component restored from an editor record, and its module to the graph at that index of
    // the node order (the end without one) unless the graph holds it already. Null when the record
    // has no processor.
    NodeComponent* restoreNodeComponent (const Serialization::NodeDescriptor& record, std::optional<std::size_t> nodeOrderIndex);
    // After an edit: group flags, cable bounds, layout and canvas; the selection hook when asked.
    void finishGraphEdit (bool announceSelection);
    void updateGroupFlags (bool includingNodes);
    [[nodiscard]] bool isNodeGroupFlagSet() const noexcept { return nodeGroupFlag; }
    [[nodiscard]] bool isCableGroupFlagSet() const noexcept { return cableGroupFlag; }
    void clearGroupFlags() noexcept { nodeGroupFlag = cableGroupFlag = false; }
    void setGroupFlags (bool nodes, bool cables) noexcept { nodeGroupFlag = nodes; cableGroupFlag = cables; }

    // A module came back under another name than it had: the front-panel controls that named it
    // (by item id) follow the new name, as a rename does. Root graph only.
    [[nodiscard]] std::vector<juce::String> findFrontPanelControlsOf (const std::string& moduleName) const;
    void followRestoredModuleName (const std::string& oldName, const std::string& newName,
                                   const std::vector<juce::String>& controlItemIds);

    //==============================================================================
    // Parameter edits (GraphViewParameterEdits.cpp). The submissions are called on the message
    // thread, or by the canvas on its render thread under `modelLock`; the action they build always
    // runs on the message thread.
    void submitParameterChanges (Loomwork::NodeProcessor* module, std::vector<ParameterValueChange> changes, bool revealOnApply);
    void submitNodeParameterChanges (NodeComponent* node, std::vector<ParameterValueChange> changes, bool revealOnApply);
    void submitParameterChange (Loomwork::NodeProcessor* module, std::string parameterId, juce::var before, juce::var after,
                                bool revealOnApply);
    void submitNodeParameterChange (NodeComponent* node, std::string parameterId, juce::var before, juce::var after,
                                    bool revealOnApply);
    // Runs the editor's variant restore for these parameters and records what it changed as one
    // edit. Called off the message thread it posts itself there (the hook changes the graph) and
    // answers whether that worked.
    bool runParameterHookUndoable (Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds);
    // Writes one value into the module with that identity; a module or parameter that is gone is
    // skipped. Always true.
    bool applyParameterValue (Loomwork::Uuid nodeId, const ParameterValueChange& change, const juce::var& value);
    // Shows the parameter to the user once the current edit is done.
    void scheduleParameterReveal (Loomwork::Uuid nodeId, const std::string& parameterId);

    //==============================================================================
    GraphViewHooks hooks;
    // Recursive: the canvas holds it for a whole frame, message-thread code while it changes the
    // component maps, and those paths call each other.
    juce::CriticalSection modelLock;

    static constexpr int zoomSnapshotTimerId = 1;
    static constexpr int nativeEditorTimerId = 2;
    static constexpr int gridAnimationTimerId = 3;

    //==============================================================================
    // Painting and cable activity (GraphViewPainting.cpp)

    // With the component renderer: the gradient, the grid with its warp and lights, the vignette.
    void paint (juce::Graphics& g) override;
    // The Menu button, unless the graph action menu is open or the canvas draws the view.
    void paintOverChildren (juce::Graphics& g) override;
    // Asked before the Menu button is painted: whether the graph action menu is open over the view.
    std::function<bool()> isGraphMenuOpen;
    // The cable's activity as the metering hook reports it; (0, 0) without hook, snapshot or entry.
    [[nodiscard]] CableActivity cableMeterLevel (const EdgeComponent& edge) const;
    // Every cable rises at once to its metered activity and falls by the decay preference; the
    // canvas calls this on its own timer.
    void updateCableActivity (double seconds);
    // The editor's periodic refresh: update, then repaint the cables whose activity moved.
    void tickCableActivity (double seconds);
    void repaintChangedCables();

    //==============================================================================
    // Automatic layout and alignment (GraphViewAutoLayout.cpp). Neither edits the graph nor is
    // undoable: both only move node components and mark the node UI state dirty.

    // Every node in columns by signal flow; scrolls back to the origin.
    void autoArrangeGraph();
    // The selected nodes in one row (axis 0) or one column (axis 1); fewer than two: nothing.
    void alignSelection (int axis);

private:
    void timerCallback (int timerId) override;
    void updateTimers();
    void updateNativeEditorRefreshTimer();
    void updateGridAnimationTimer();
    void stepGridAnimation();
    [[nodiscard]] bool gridAnimationWanted() const;
    void notifyCanvas();
    void applyViewMode (EditorViewMode mode);
    bool deselectAll();
    void setDropTargetPin (PinComponent* pin);
    void setGraphComponentsVisible (bool shouldBeVisible);
    void forgetCableDragPins();
    void beginPan();
    void dragPan (const juce::MouseEvent& event);
    void updateLassoSelection (const juce::MouseEvent& event);
    [[nodiscard]] juce::Rectangle<int> getUsableViewArea() const;
    [[nodiscard]] bool handleCommandKey (const juce::KeyPress& key);
    void attachNodeComponent (std::unique_ptr<NodeComponent> node);
    EdgeComponent* attachEdgeComponent (std::unique_ptr<EdgeComponent> edge);
    void detachAndDelete (juce::Component& component);
    NodeComponent* addSizedNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor, int width, int height,
                                          juce::Point<float> graphPosition, bool hostsEditor);
    void afterNodeComponentAdded();
    [[nodiscard]] std::unique_ptr<NodeComponent> makeDefaultNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor) const;
    void placeRecordlessNodes (Serialization::NodeDescriptorMap& records);
    void layoutScrollBar (juce::ScrollBar& bar, bool shown, juce::Rectangle<int> area, double lower, double upper, double size);

    //==============================================================================
    Loomwork::Graph* graph;
    NodeComponentMap nodeComponents;
    EdgeComponentMap edgeComponents;
    std::unique_ptr<SelectionComponent> selectionComponent;
    std::unique_ptr<UnboundEdgeComponent> draggedCable;
    juce::Rectangle<float> contentBounds;
    // Pins held across events of a cable drag; each clears itself when its pin component goes.
    juce::Component::SafePointer<PinComponent> highlightedDropPin;
    juce::Component::SafePointer<PinComponent> cableAnchorPin;
    juce::Component::SafePointer<PinComponent> cableCandidatePin;
    juce::Point<int> cableEndPoint;

    // A node drag: where the selected nodes were at its start, and the ghost image while one is shown.
    struct NodeDragOrigin
    {
        juce::Component::SafePointer<NodeComponent> node;
        juce::Point<float> position;
        float alpha = 1.0f;
    };
    std::vector<NodeDragOrigin> dragOrigins;
    std::vector<NodeDragOrigin> dragGhostEntries;
    std::unique_ptr<juce::ImageComponent> dragGhost;
    juce::Point<int> dragGhostOrigin;
    std::optional<juce::Point<int>> pressScreenPosition;
    void submitNodeMoves (const std::vector<NodeDragOrigin>& origins, juce::Point<float> delta);
    void dropNodeDrag();
    std::optional<Loomwork::Uuid> detachedEdgeId;
    bool reconnectingEdge = false;
    Loomwork::Graph* detachedEdgeGraph = nullptr;
    Loomwork::Graph::Edge detachedEdge;
    // The cable whose body is being pulled, and the pointer's distances to its two pins at the start.
    juce::Component::SafePointer<EdgeComponent> cableBodyDragged;
    float cableBodySourceDistance = 0.0f;
    float cableBodyTargetDistance = 0.0f;
    GraphViewTheme theme;
    juce::ScrollBar horizontalScrollBar { false };
    juce::ScrollBar verticalScrollBar { true };
    float pendingWheelZoom = 0.0f;
    float zoom;
    std::unique_ptr<PinTooltipComponent> pinTooltip;
    juce::Component::SafePointer<PinComponent> hoveredPin;
    bool nodeGroupSelection = false;
    bool edgeGroupSelection = false;
    double panStartX = 0.0;
    double panStartY = 0.0;
    int escapeCount = 0;
    juce::uint32 lastEscapeMs = 0;
    std::unique_ptr<ChildrenMouseListener> childrenMouseListener;
    std::atomic<bool> uiStateDirty { true };
    std::unique_ptr<juce::ImageComponent> zoomSnapshot;
    juce::Rectangle<float> zoomSnapshotArea;
    juce::Point<float> zoomSnapshotScroll;
    float zoomSnapshotZoom = 1.0f;
    bool zoomSnapshotActive = false;
    std::unique_ptr<GraphCanvasComponent> canvas;
    bool useGpuRenderer = false;
    bool moduleDockVisible = true;
    bool badgesShown = false;
    Serialization::PatchDocument* patchDocument = nullptr;
    Serialization::FrontPanelState* frontPanel = nullptr;
    Loomwork::Graph* scopeGraph;
    const Plugin::HostParameterRefs* pluginMixParameters = nullptr;
    std::function<bool()> pluginMixFrozenGetter;
    std::function<void (bool)> pluginMixFrozenSetter;
    std::function<void (bool)> panicMuteHook;
    EditorViewMode viewMode = EditorViewMode::operate;
    juce::String pendingFrontPanelItemSelection;

    bool catenaryEdges = false;
    bool showCableActivity = true;
    float cableActivityDecay = 0.94f;
    float cableActivityIntensity = 100.0f;
    ThemeColour cableActivityColour { 0xFFFF483C };
    float trackpadPanSpeed = 10.0f;
    int relativityGridMode = 0;
    float relativityGridStrength = 0.6f;
    float relativityGridVisibility = 0.0f;
    int velurinMode = 0;
    Settings::FrontPanelVisualStyle frontPanelVisualStyle = Settings::FrontPanelVisualStyle::flat;
    bool animationSequence = true;

    juce::Point<float> gridFocusPoint;
    float gridGlow = 0.0f;
    juce::String undoNoticeText;
    juce::uint32 undoNoticeExpiryMs = 0;
    float undoNoticeScale = 1.2f;
    bool zoomSnapshotRemovalPending = false;
    juce::uint32 zoomSnapshotRemovalDeadlineMs = 0;
    int cableUpdateSuspendCount = 0;
    bool updatingContentBounds = false;
    Serialization::NodeDescriptorMap* nodeRecords = nullptr;
    bool nodeGroupFlag = false;    // the selection moves and deletes as a group of modules
    bool cableGroupFlag = false;   // ... and of cables

    JUCE_DECLARE_NON_COPYABLE (GraphViewComponent)
};

} // namespace Quorvane::Nimbrel::UI
