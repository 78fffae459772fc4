#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "presets/ModuleCatalog.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/DialogOverlay.h"
#include "ui/components/EdgeComponent.h"
#include "ui/components/GraphDialogModel.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/SelectionComponent.h"
#include "ui/components/UnboundEdgeComponent.h"
#include "ui/graph_view/CableActivity.h"
#include "ui/graph_view/EditorViewMode.h"
#include "ui/graph_view/GraphBackgroundCache.h"
#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"
#include "ui/graph_view/GraphViewHooks.h"
#include "ui/graph_view/GraphViewLayout.h"
#include "ui/graph_view/PanicMuteNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Plugin { struct HostParameterRefs; }
namespace Quorvane::Nimbrel::Serialization { struct PatchDocument; struct FrontPanelState; }
namespace Quorvane::Nimbrel::Serialization { struct FrontPanelItem; }
namespace Quorvane::Nimbrel::Presets { class PresetBrowserModel; }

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
                           public GraphCanvasHost,
                           public juce::ScrollBar::Listener,
                           private juce::MultiTimer
{
public:
    using NodeComponentMap = GraphCanvasHost::NodeComponentMap;
    using EdgeComponentMap = GraphCanvasHost::EdgeComponentMap;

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
    [[nodiscard]] const GraphViewTheme& getTheme() const noexcept override { return theme; }
    [[nodiscard]] const Presets::ModuleCatalog& getModuleCatalog() const noexcept override { return moduleCatalog; }
    [[nodiscard]] bool isGpuRendererActive() const noexcept { return useGpuRenderer && canvas != nullptr; }
    void setUseGpuRenderer (bool shouldUseCanvas);
    void syncRendererVisibility() override;
    [[nodiscard]] GraphCanvasComponent* getCanvas() const noexcept { return canvas.get(); }
    // Message thread: commits the canvas's knob turn still inside its coalescing time as its undo
    // step now, where the shown graph still records it: at the start of every undo and redo, before
    // the shown graph changes, and before the editor removes its hooks.
    void commitPendingCanvasEdit();
    // Message thread: ends the canvas's front-panel gestures still open (a widget or an item held
    // in Operate or Layout) with their undo steps; the editor calls it before removing its hooks.
    void finishCanvasFrontPanelGestures();
    // Message thread: the window is closing; the canvas draws no more frames (waiting only for
    // one already drawing). The editor calls it before anything else of its close, the view before
    // it lets its canvas go: a frame holds the display's lock while it makes its context current,
    // and a component's removal asks the window system whether it is showing.
    void stopCanvasFramesForClose();

    //==============================================================================
    // Preferences (clamped copies; the editor passes them in once and on every change)
    [[nodiscard]] bool isCatenaryCablesEnabled() const noexcept override { return catenaryEdges; }
    void setCatenaryCablesEnabled (bool enabled);
    [[nodiscard]] bool isCableActivityShown() const noexcept override { return showCableActivity; }
    void setShowCableActivity (bool shouldShow);
    [[nodiscard]] float getCableActivityDecay() const noexcept { return cableActivityDecay; }
    void setCableActivityDecay (float decay);
    [[nodiscard]] float getCableActivityIntensity() const noexcept override { return cableActivityIntensity; }
    void setCableActivityIntensity (float intensity);
    [[nodiscard]] ThemeColour getCableActivityColour() const noexcept override { return cableActivityColour; }
    void setCableActivityColour (std::optional<juce::Colour> colour);
    void applyCableActivityStyle();
    [[nodiscard]] int getRelativityGridMode() const noexcept override { return relativityGridMode; }
    void setRelativityGridMode (int mode);
    [[nodiscard]] float getRelativityGridStrength() const noexcept override { return relativityGridStrength; }
    void setRelativityGridStrength (float strength);
    [[nodiscard]] float getRelativityGridVisibility() const noexcept override { return relativityGridVisibility; }
    void setRelativityGridVisibility (float visibility);
    [[nodiscard]] int getVelurinMode() const noexcept override { return velurinMode; }
    void setVelurinMode (int mode);
    [[nodiscard]] Settings::FrontPanelVisualStyle getFrontPanelVisualStyle() const noexcept override { return frontPanelVisualStyle; }
    void setFrontPanelVisualStyle (Settings::FrontPanelVisualStyle style);
    [[nodiscard]] float getTrackpadPanSpeed() const noexcept override { return trackpadPanSpeed; }
    void setTrackpadPanSpeed (float speed);
    [[nodiscard]] bool isAnimationSequenceEnabled() const noexcept { return animationSequence; }
    void setAnimationSequenceEnabled (bool enabled) noexcept { animationSequence = enabled; }
    void setBadgesShown (bool shouldShow);
    [[nodiscard]] bool areBadgesShown() const noexcept override { return badgesShown; }

    //==============================================================================
    // Notices, plug-in mix and panic
    void showUndoNotification (const juce::String& text, int durationMs, float scale);
    [[nodiscard]] juce::String getUndoNoticeText() const override;
    [[nodiscard]] juce::uint32 getUndoNoticeExpiryMs() const noexcept override { return undoNoticeExpiryMs; }
    [[nodiscard]] float getUndoNoticeScale() const noexcept override { return undoNoticeScale; }
    // Whether the notice is up now (the component renderer paints it over the graph).
    [[nodiscard]] bool isUndoNoticeShown() const noexcept;
    // The patch's name as the component renderer shows it at the top right of the view, with "*"
    // while the patch has unsaved changes; empty while the canvas draws (its top bar shows it).
    [[nodiscard]] juce::String getShownPatchTitle() const;
    // Repaints the name's place when the name or its "*" changed since it was painted; the editor
    // calls it from its periodic refresh. Message thread.
    void refreshShownPatchTitle();
    void notifyCanvasChanged();
    void setPluginMixParameters (const Plugin::HostParameterRefs* parameters);
    [[nodiscard]] const Plugin::HostParameterRefs* getPluginMixParameters() const noexcept { return pluginMixParameters; }
    void setPluginMixFrozenHooks (std::function<bool()> getter, std::function<void (bool)> setter);
    [[nodiscard]] bool queryPluginMixFrozen() const override;
    bool requestPluginMixFrozen (bool frozen) override;
    [[nodiscard]] juce::AudioProcessorParameter* getPluginParameter (PluginParameter which) const override;

    //==============================================================================
    // The canvas's variant commands and patch information, through the hooks
    // (GraphViewCanvasCommands.cpp; message thread)
    [[nodiscard]] bool isPatchModified() const override;
    [[nodiscard]] bool hasVariantSelector() const override;
    [[nodiscard]] juce::String getActiveVariantName() const override;
    [[nodiscard]] bool isActiveVariantModified() const override;
    bool selectVariantNamed (const juce::String& name) override;
    bool saveCurrentAsVariant (const juce::String& name, const juce::String& description, int captureMode) override;
    bool editActiveVariant (const juce::String& name, const juce::String& description,
                            const std::vector<Loomwork::Uuid>& members) override;
    bool updateActiveVariant() override;
    bool deleteActiveVariant() override;
    bool applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted) override;
    bool revertToStoredVariant() override;
    bool setPatchMetadata (const Serialization::PatchMetadata& metadata) override;
    void setPanicMuteHook (std::function<void (bool)> hook);
    // Through the hook; the card at the top of the view then shows the new state (false: no hook).
    bool requestPanicMuteOutput (bool mute) override;
    // Shown while `isPanicMuteActive` answers true.
    [[nodiscard]] PanicMuteNotice& getPanicMuteNotice() const noexcept { return *panicMuteNotice; }
    [[nodiscard]] PanicMuteNotice& getDspOffNotice() const noexcept { return *dspOffNotice; }

    //==============================================================================
    // Patch, scope and view mode
    // `documentLock`: the lock under which the document's owner reads it from other threads (the
    // processor's state lock, which a host's state save holds); null when nobody does. Every change
    // the view makes to the document or the front panel is made under it (`lockDocumentForChange`).
    void setPatchDocument (Serialization::PatchDocument* document, Serialization::FrontPanelState* panel,
                           std::mutex* documentLock = nullptr);
    [[nodiscard]] Serialization::PatchDocument* getPatchDocument() const noexcept override { return patchDocument; }
    [[nodiscard]] std::mutex* getDocumentLock() const noexcept { return documentLock; }
    // Held while the document or the front panel changes; taken after `modelLock` and the canvas's
    // interface lock, before a structure lock or a graph's mutex, and released before any hook or
    // notification runs. Not reentrant: helpers called under it never take it
    // again. Empty without a document lock.
    [[nodiscard]] std::unique_lock<std::mutex> lockDocumentForChange() const override;
    [[nodiscard]] Serialization::FrontPanelState* getFrontPanel() const noexcept override { return frontPanel; }
    void setScopeGraph (Loomwork::Graph* rootGraph);
    [[nodiscard]] Loomwork::Graph* getActiveGraph() const noexcept override { return scopeGraph != nullptr ? scopeGraph : graph; }
    [[nodiscard]] Loomwork::Graph* getGraph() const noexcept override { return graph; }
    // A knob turn of the canvas still pending is committed first, against the graph it was made in.
    void setGraph (Loomwork::Graph* graphToShow);
    [[nodiscard]] bool isEditingRootGraph() const noexcept override { return graph != nullptr && (scopeGraph == nullptr || scopeGraph == graph); }
    [[nodiscard]] EditorViewMode getViewMode() const noexcept override { return viewMode; }
    [[nodiscard]] bool isFrontPanelMode() const noexcept;
    [[nodiscard]] bool isEditGraphMode() const noexcept { return viewMode == EditorViewMode::editGraph; }
    [[nodiscard]] bool isPresetBrowserMode() const noexcept { return viewMode == EditorViewMode::presetBrowser; }
    // Any thread: called off the message thread it is posted there and dropped once the view is gone.
    void setFrontPanelViewMode (EditorViewMode mode) override;
    void selectInitialViewMode();
    // Message thread; the canvas takes it inside a frame, under the model lock.
    void setPendingFrontPanelItemSelection (const juce::String& itemId);
    [[nodiscard]] juce::String takePendingFrontPanelItemSelection() override;
    [[nodiscard]] juce::String getPatchTitle() const override;
    void requestFitEditorToFrontPanel();
    void noteFrontPanelCanvasGrown() override;

    //==============================================================================
    // Misc state
    void suspendCableUpdates() noexcept override { ++cableUpdateSuspendCount; }
    void resumeCableUpdates() noexcept override;
    [[nodiscard]] int getCableUpdateSuspendCount() const noexcept { return cableUpdateSuspendCount; }
    [[nodiscard]] float clampZoomFactor (float factor) const;
    [[nodiscard]] float getZoom() const noexcept override { return zoom; }
    // Clamped to the theme's zoom limits (not a number: the default zoom); re-lays out the view.
    void setZoom (float newZoom) override;
    void toggleMutedOfSelectedNodes();
    void openAutomationManager();
    void notifyCanvasFrontPanelChanged();
    [[nodiscard]] static juce::Rectangle<float> getMenuButtonBounds() noexcept { return { 8.0f, 8.0f, 80.0f, 32.0f }; }
    [[nodiscard]] bool isZoomSnapshotActive() const noexcept { return zoomSnapshotActive && zoomSnapshot != nullptr; }
    void refreshNativeEditors();
    // Ends the gestures in progress in the module editors of the node components (each records its
    // edit through this view); done before the contents are cleared and before the window closes.
    void endNativeEditorGestures();
    [[nodiscard]] juce::Point<float> getGridFocusPoint() const noexcept { return gridFocusPoint; }
    [[nodiscard]] float getGridGlow() const noexcept { return gridGlow; }
    [[nodiscard]] bool isGridAnimationRunning() const { return isTimerRunning (gridAnimationTimerId); }
    // Moves the grid's lights to this time (seconds; the animation passes the millisecond
    // counter's) and repaints only where they drew before and draw now: the rest of the view,
    // nodes and cables included, keeps its pixels.
    void stepGridLights (double timeSeconds);
    [[nodiscard]] bool isModuleDockVisible() const noexcept override { return moduleDockVisible; }
    void setModuleDockVisible (bool visible) override;
    // Null, or the hovered pin: forget it and hide the card; another pin changes nothing.
    void hidePinTooltip (PinComponent* pin = nullptr);
    void showPinTooltip (PinComponent* pin);
    void positionPinTooltip();
    [[nodiscard]] const PinTooltipComponent* getPinTooltip() const noexcept { return pinTooltip.get(); }
    [[nodiscard]] PinComponent* getHoveredPin() const noexcept { return hoveredPin.getComponent(); }

    //==============================================================================
    // Selection (message thread, or the canvas's render thread under `modelLock`: no component
    // is added, removed or shown there, only flags set and repaints requested)
    bool setNodeComponentSelected (NodeComponent* node, bool shouldBeSelected) override;
    bool setEdgeComponentSelected (EdgeComponent* edge, bool shouldBeSelected) override;
    [[nodiscard]] std::vector<NodeComponent*> getSelectedNodeComponents() const override;
    [[nodiscard]] std::vector<EdgeComponent*> getSelectedEdgeComponents() const override;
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
    PinComponent* beginEdgeReconnect (PinComponent* grabbed) override;
    [[nodiscard]] bool isReconnectingEdge (Loomwork::Uuid edgeId) const noexcept override;
    void cancelEdgeReconnect();
    void cancelEdgeReconnectIfAny();
    // Ends a re-route with one edit: back where it was changes nothing, another suitable pin
    // re-routes it, anything else deletes it. False when no re-route was under way.
    bool finishEdgeReconnect (PinComponent* anchor, PinComponent* drop, bool commit) override;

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
    void zoomAroundPoint (float factor, juce::Point<float> anchor) override;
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
    [[nodiscard]] GraphViewLayout computeLayoutRegions (bool withSidePanel = false) const override;
    [[nodiscard]] juce::Point<float> getGraphAreaOrigin() const;
    [[nodiscard]] juce::Point<float> viewToGraph (juce::Point<float> viewPoint) const override;
    [[nodiscard]] juce::Point<float> graphToView (juce::Point<float> graphPoint) const override;
    [[nodiscard]] juce::AffineTransform computeNodeComponentTransform (const NodeComponent& node) const;
    void updateNodeComponentBounds (NodeComponent& node) override;
    void setNodeComponentPosition (NodeComponent& node, juce::Point<float> graphPosition);
    void relayoutComponents();
    void updateComponentCulling();
    void updateContentBounds() override;
    [[nodiscard]] juce::Rectangle<float> getContentBounds() const noexcept { return contentBounds; }
    void setScrollPosition (bool relayout, double x, double y);
    void setScrollPositionAndRelayout (double x, double y);
    // Any thread: called by the canvas's render thread it is posted to the message thread.
    void setScrollOffset (float x, float y) override;
    [[nodiscard]] juce::Point<float> getScrollOffset() const override;
    [[nodiscard]] GraphScrollRanges getScrollRanges() const override;
    [[nodiscard]] const juce::ScrollBar& getHorizontalScrollBar() const noexcept { return horizontalScrollBar; }
    [[nodiscard]] const juce::ScrollBar& getVerticalScrollBar() const noexcept { return verticalScrollBar; }
    void positionZoomSnapshot();
    void refreshLayout();
    void resetScrollAndRelayout();
    void resetViewTransform();
    void clearViewContents();
    void refreshAfterGraphEdit() override;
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
    void updateCablesOfSelectedNodes() override;
    void applyZoomToNodeComponents() override;
    [[nodiscard]] bool canConnectPins (const PinComponent* a, const PinComponent* b) const override;
    void notifySelectionChanged() override;
    void removeAllComponents();

    [[nodiscard]] const NodeComponentMap& getNodeComponents() const noexcept override { return nodeComponents; }
    [[nodiscard]] const EdgeComponentMap& getEdgeComponents() const noexcept override { return edgeComponents; }
    [[nodiscard]] NodeComponent* findNodeComponent (Loomwork::Uuid nodeId) const override;
    // The module of the shown graph (a submodule's inner graph while one is open, not the root)
    // with this identity: its node component's, else the graph's own; null when it has none.
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> findShownModule (Loomwork::Uuid nodeId) const override;
    // Graph node order, then the components outside it; graph edge order, then the rest. Each
    // takes the model lock, then the graph's mutex.
    [[nodiscard]] std::vector<NodeComponent*> getNodeComponentsInOrder() const override;
    [[nodiscard]] std::vector<EdgeComponent*> getEdgeComponentsInOrder() const override;
    // The cable that is off its pin while the user re-routes it; none otherwise.
    void setDetachedEdge (std::optional<Loomwork::Uuid> edgeId) noexcept { detachedEdgeId = edgeId; }
    [[nodiscard]] Serialization::NodeDescriptorMap* getNodeRecordMap() const noexcept { return nodeRecords; }

    // Set whenever node layout changes; taken (read and cleared at once) by captureNodeUiState.
    void markUiStateDirty() noexcept override { uiStateDirty.store (true); }
    [[nodiscard]] bool isUiStateDirty() const noexcept { return uiStateDirty.load(); }

    //==============================================================================
    // Edits (GraphViewEdits.cpp): every change the user makes becomes one GraphEditAction, handed
    // to the editor's `performEdit` hook, which records it. Message thread, except where noted.

    // Any thread: off the message thread the action is posted there and dropped, unapplied, when
    // the view is gone by then. Without a hook an action for the view's own graph is applied at
    // once (not undoable); one for another graph is dropped.
    void performOrApplyGraphEditAction (std::unique_ptr<GraphEditAction> action, Loomwork::Graph* target);
    void submitGraphEditAction (std::unique_ptr<GraphEditAction> action) override;
    void addNodeUndoable (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition) override;
    // The two pins in either order; nothing unless they form an output/input pair that may be joined.
    void connectPinsUndoable (PinComponent* a, PinComponent* b) override;
    // Entries that moved by less than 0.001 graph units are left out.
    void moveNodesUndoable (std::vector<NodeMove> moves) override;
    void resizeNodeEditorUndoable (NodeEditorResize resize) override;
    // After `node` grew downwards (a host node expanded): the modules below it that it now covers
    // move down just clear of it, and those they then cover after them, as one undoable move.
    // Modules above its top edge stay. Nothing moves when nothing is covered.
    void makeRoomBelowNode (const NodeComponent& node);
    // Through the `savedSubmoduleFactory` hook; none without it.
    [[nodiscard]] std::optional<Loomwork::Uuid> createModuleFromSavedRecord (const Presets::PresetRecord& record,
                                                                           juce::Point<float> graphPosition) override;
    [[nodiscard]] bool canCreateModulesFromSavedRecords() const override { return static_cast<bool> (hooks.savedSubmoduleFactory); }
    // Through the `onGraphStateChange` hook.
    void notifyGraphStateChange (const GraphEditStateChange& change) override;
    void repaintGraphView() override { repaint(); }
    // In Edit Graph mode only.
    void deleteEdgeUndoable (EdgeComponent* edge) override;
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
    void submitParameterChanges (Loomwork::NodeProcessor* module, std::vector<ParameterValueChange> changes, bool revealOnApply) override;
    void submitNodeParameterChanges (NodeComponent* node, std::vector<ParameterValueChange> changes, bool revealOnApply);
    void submitParameterChange (Loomwork::NodeProcessor* module, std::string parameterId, juce::var before, juce::var after,
                                bool revealOnApply) override;
    void submitNodeParameterChange (NodeComponent* node, std::string parameterId, juce::var before, juce::var after,
                                    bool revealOnApply) override;
    // Runs the editor's variant restore for these parameters and records what it changed as one
    // edit. Called off the message thread it posts itself there (the hook changes the graph) and
    // answers whether that worked.
    bool runParameterHookUndoable (Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds) override;
    // Writes one value into the module with that identity. False when the module or the parameter
    // is gone (nothing is written); a void value writes nothing and is true.
    bool applyParameterValue (Loomwork::Uuid nodeId, const ParameterValueChange& change, const juce::var& value);
    // Shows the parameter to the user once the current edit is done.
    void scheduleParameterReveal (Loomwork::Uuid nodeId, const std::string& parameterId);

    //==============================================================================
    GraphViewHooks hooks;
    // Recursive: the canvas holds it for a whole frame, message-thread code while it changes the
    // component maps, and those paths call each other. Outermost of the lock order: then the
    // canvas's interface lock, the document lock (the processor's state mutex), a graph's
    // structure lock and a graph's `mutex` (see Loomwork::Graph::lockStructure). Module callbacks
    // that reach the view under a structure lock wait until it is released.
    juce::CriticalSection modelLock;
    [[nodiscard]] const juce::CriticalSection& getModelLock() const noexcept override { return modelLock; }

    static constexpr int zoomSnapshotTimerId = 1;
    static constexpr int nativeEditorTimerId = 2;
    static constexpr int gridAnimationTimerId = 3;
    static constexpr int undoNoticeTimerId = 4;

    //==============================================================================
    // Dialogs and navigation (GraphViewDialogs.cpp). Message thread.

    // Shows the overlay over the whole view in place of the current one, which is deleted without
    // an answer. When it closes, it is deleted (unless another dialog replaced it meanwhile) and
    // then `onResult` runs. Null: nothing.
    void showDialogOverlay (std::unique_ptr<DialogOverlay> overlay, std::function<void (bool)> onResult);
    // Drawn by the canvas while it is the renderer, else as a GraphDialogOverlay.
    void showGraphDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                          GraphDialogFieldChangedCallback onFieldChanged = {});
    // The short form: a card 390 wide, its height the options' (150 when they give none).
    void showDialog (DialogOverlayOptions options, std::function<void (bool)> onResult);
    // Empty button texts become "Yes" and "Cancel"; only accepting runs `onConfirm`.
    void showGpuConfirmationDialog (std::string title, std::string message, std::string confirmText,
                                    std::string cancelText, std::function<void()> onConfirm);
    [[nodiscard]] DialogOverlay* getDialogOverlay() const noexcept { return dialogOverlay.get(); }

    // Selects the module alone and shows that parameter in the inspector (and the canvas's).
    void revealNodeParameter (Loomwork::Uuid nodeId, const std::string& parameterId);
    // Always posted, so that it may be called from inside an undo or from the canvas's render
    // thread; the request keeps the module alive and is dropped when the view is gone by then.
    void openSubmoduleEditor (Processors::SubmoduleProcessor& submodule) override;
    // Through the editor's scope hooks: where the view stands (no nested graph without them), and
    // the moves up and to a level, which the editor posts.
    [[nodiscard]] SubmoduleNavigation getSubmoduleNavigation() const override;
    void navigateUp() override;
    void navigateToLevel (int level) override;
    // On the title: edit the name; on a submodule: open it; otherwise the cables are refreshed.
    void handleNodeDoubleClick (NodeComponent* component, const juce::MouseEvent& event);
    // With the canvas as renderer only: the canvas switches to its preset browser.
    void showPresetBrowser();
    // The view's part of that switch, called by the canvas on the message thread: remembers the
    // mode to return to, starts indexing the presets and shows the browser.
    void enterPresetBrowser (Presets::PresetBrowserModel& browser) override;
    [[nodiscard]] EditorViewMode getPresetBrowserReturnMode() const noexcept override { return presetBrowserReturnMode; }
    // Through the editor's hooks: the preset loader (false without one), the structure check and
    // the channel meters (none without them).
    bool loadPresetRecord (const Presets::PresetRecord& record) override;
    [[nodiscard]] bool isPatchStructurallyModified() const override;
    [[nodiscard]] ChannelMeterReadings getChannelMeterReadings() const override;
    // Through the editor's MIDI learn hooks; nothing without them.
    void beginMidiLearn (int channel) override;
    void cancelMidiLearn() override;
    [[nodiscard]] std::optional<std::pair<int, int>> pollMidiLearn() override;
    // Selects that node component and nothing else (group selections end); true when a flag changed.
    bool selectNodeComponentAlone (NodeComponent* target);

    //==============================================================================
    // Front-panel commands (GraphViewFrontPanel.cpp). Message thread; the canvas calls
    // commitFrontPanelChange, notifyDocumentChanged, the placement helpers, renameNode and
    // showFrontPanelItemSourceInGraph from its render thread under `modelLock` as well, and there
    // they only touch data: notifications, hooks and component work are posted to the message
    // thread and dropped once the view is gone.

    // The parameter a front-panel control of this module binds; empty: the module offers none.
    [[nodiscard]] static juce::String frontPanelParameterKey (const Loomwork::NodeProcessor& module);
    [[nodiscard]] bool nodeOffersFrontPanelControl (const NodeComponent* component) const;
    // Selected node components by graph position: x, then y (x within 0.001 counts as equal).
    [[nodiscard]] std::vector<NodeComponent*> getSelectedNodesInPositionOrder() const;
    // Adds the selection to the active page ("main" without one).
    bool showSelectionInFrontPanel();
    // Adds a control for every selected module that offers one to that page ("main" when it does
    // not exist), as one undoable edit, and shows the layout. False when nothing was added.
    bool addSelectionToFrontPanel (const juce::String& pageId);
    [[nodiscard]] Serialization::FrontPanelItem* findFrontPanelItem (const juce::String& moduleName, const juce::String& key) const;
    // The control for that module and key: the existing one made visible, or a new one. The caller
    // holds `modelLock` and the document lock.
    Serialization::FrontPanelItem& ensureFrontPanelItem (const juce::String& moduleName, const juce::String& key,
                                                         const juce::String& labelOverride);
    // Places an item on the next cell of the page grid (by its order) within the panel's canvas.
    void placeNewFrontPanelItem (Serialization::FrontPanelItem& item);
    // Records a change the caller already made to the live front panel against its earlier copy;
    // a change that left everything equal records nothing.
    void commitFrontPanelChange (const juce::String& undoName, Serialization::FrontPanelState before, bool documentFlag) override;
    // Normalises the document after a change and tells the editor.
    void notifyDocumentChanged (bool documentFlag) override;
    // Renames a module (cleaned of blanks, dots and control characters) and lets the front-panel
    // controls that named it follow. False when the name is empty, unchanged or taken by another
    // module of its graph. Not undoable.
    bool renameNode (Loomwork::NodeProcessor& node, const juce::String& newName) override;
    // Whether `renameNode` would rename the module to this text now.
    [[nodiscard]] bool canRenameNode (Loomwork::NodeProcessor& node, const juce::String& newName) const;
    // Shows the module an item controls, centred in the graph area.
    bool showFrontPanelItemSourceInGraph (const juce::String& itemId) override;
    // Clone, copy and paste (GraphViewClipboard.cpp). Message thread, except where noted.

    // Clones the selected modules, and the cables among them, at this offset (graph units); the
    // clones and their cables become the selection. Source component -> its clone.
    std::unordered_map<NodeComponent*, NodeComponent*> cloneSelectedNodes (juce::Point<float> offset) override;
    // One "Clone Node(s)" edit of the selection; nothing when no module is selected.
    void cloneSelectionUndoable (juce::Point<float> offset);
    // Records a finished Ctrl-drag clone, whose clones are the selection. Any thread: off the
    // message thread it is posted there, and dropped when by then the view is gone or shows
    // another graph.
    void commitExistingCtrlDragCloneUndoable (std::vector<Loomwork::Uuid> sourceNodes, std::vector<Loomwork::Uuid> sourceCables) override;
    // The canvas's cancelled Ctrl drag: its clones go again, unrecorded, and the sources are selected
    // as they were. Message thread (GraphViewCanvasGestures.cpp).
    void discardCtrlDragClones (std::vector<Loomwork::Uuid> clones, std::vector<Loomwork::Uuid> sourceNodes,
                                std::vector<Loomwork::Uuid> sourceCables) override;
    // The in-place rename as one "Rename Module" step (GraphViewCanvasGestures.cpp); false, with
    // nothing recorded, when the rename would not apply. Message thread.
    bool renameNodeUndoable (Loomwork::Uuid nodeId, const juce::String& newName) override;
    // The selected modules as they are now (later edits of them are not copied) and the cables
    // among them; with nothing selected the clipboard is emptied.
    void copySelectionToClipboard();
    // Fresh modules cloned from the clipboard, each paste 20 px further right and down than the one
    // before; not undoable. False when the clipboard is empty.
    bool pasteClipboardContents();
    [[nodiscard]] std::size_t getClipboardNodeCount() const noexcept { return copiedNodes.size(); }
    [[nodiscard]] std::size_t getClipboardCableCount() const noexcept { return copiedCables.size(); }
    // The selected node components in the graph's node order, then selected ones outside it.
    [[nodiscard]] std::vector<NodeComponent*> collectSelectedNodeComponents() const;
    // A pin's place among one side's pins of its node sorted by (index, component): a clone's pins
    // have new identities, and the pin at the same place is the one that matches.
    [[nodiscard]] static std::int64_t pinRank (const std::vector<PinComponent*>& pins, std::uint32_t pinIndex);
    [[nodiscard]] static PinComponent* pinAtRank (const std::vector<PinComponent*>& pins, std::int64_t rank);
    [[nodiscard]] bool isCtrlDragCloning() const noexcept { return ctrlDragCloning; }
    // The group flags of the click rules and of the edits, set together.
    void setSelectionGroups (bool nodes, bool cables);
    // Commands, top bar, icons and the graph action menu (GraphViewCommands.cpp,
    // GraphViewActionMenu.cpp, GraphPopupMenuOverlay.cpp). Every place that offers commands (the
    // menu, the canvas's top bar and menus, the editor window) goes through the four command
    // virtuals, so the editor's subclass sees each one.

    // The fixed command set. An enumerator n travels as the command id 100 + n; the page commands
    // that add the selection to a front-panel page use 1200 + the page's index in sorted order.
    enum class GraphAction : std::uint8_t
    {
        load, save, saveAs, clear, settings, autoArrange, alignSelectionHorizontally, alignSelectionVertically,
        exportDiagnosticBundle, about, safetyOutputClamp, panicMuteOutput, disableDsp, presetBrowser,
        showInFrontPanel, operateView, layoutView, editGraphView, saveSubmoduleAs, killDspOnTransportStop,
        automationManager, showBadges, fitEditorToFrontPanel, undo, redo, clone, remove
    };
    static constexpr int graphActionCount = 27;
    static constexpr int firstGraphActionId = 100;
    static constexpr int firstFrontPanelPageCommandId = 1200;
    static constexpr int maxFrontPanelPageCommands = 100;
    // 100 + n; an enumerator outside the set gives 100 (Load).
    [[nodiscard]] static int graphActionId (GraphAction action) noexcept;

    // Commands that touch the graph, the view mode, the selection or the front panel are carried
    // out here; file, settings, processor and host commands answer false for the editor to handle.
    bool performGraphAction (int commandId) override;
    // False for ids outside 100..126.
    [[nodiscard]] bool isGraphActionTicked (int commandId) override;
    // True for ids outside 100..126.
    [[nodiscard]] bool isGraphActionEnabled (int commandId) override;
    // Empty for ids outside 100..126.
    [[nodiscard]] juce::String getGraphActionName (int commandId) override;
    // The add-module menu's filter; the view accepts every module type.
    [[nodiscard]] bool acceptsModuleType (const std::string& typeName) override;
    [[nodiscard]] bool canPerformGraphAction (GraphAction action) { return isGraphActionEnabled (graphActionId (action)); }
    [[nodiscard]] juce::String graphActionLabel (GraphAction action) { return getGraphActionName (graphActionId (action)); }

    // The editor's undo queries; without their hooks nothing can be undone and descriptions are empty.
    [[nodiscard]] bool canUndo() const override;
    [[nodiscard]] bool canRedo() const override;
    [[nodiscard]] juce::String undoDescription() const;
    [[nodiscard]] juce::String redoDescription() const;

    // One button of the canvas's top bar; the table lists them by descending priority.
    struct ToolbarButton
    {
        GraphAction action;
        std::uint8_t iconIndex;
        std::uint32_t priority;
        std::uint32_t pinned;
    };
    static constexpr int toolbarButtonCount = 7;
    struct ToolbarLayout
    {
        std::array<juce::Rectangle<float>, toolbarButtonCount> buttons {};
        std::array<bool, toolbarButtonCount> visible {};
        std::array<bool, toolbarButtonCount> inOverflow {};
        juce::Rectangle<float> overflowButton;
        bool hasOverflow = false;
        float rightEdge = 0.0f;
    };
    [[nodiscard]] static const std::array<ToolbarButton, toolbarButtonCount>& getToolbarButtonTable() noexcept;
    // Buttons of 30 x 30 every 34 px from `start` towards `rightLimit`, centred on `centreY`.
    // Pinned buttons are always placed; unpinned ones that do not fit go behind an overflow button,
    // unless the room covers no more than the pinned ones (then there is no overflow button).
    [[nodiscard]] static ToolbarLayout layoutToolbarButtons (juce::Point<float> start, float rightLimit, float centreY);

    // The 16 top-bar and canvas icons, built from the embedded artwork with the view; null for any
    // other index.
    static constexpr int menuIconCount = 16;
    [[nodiscard]] const juce::Drawable* getMenuIcon (int index) const override;

    // Counts one press of a repeated key: true on the fourth press in a row, each within 900 ms of
    // the one before; the count then starts again. Shares its count with registerRapidEscape.
    bool registerRapidRepeat();
    bool registerRapidRepeatAt (juce::uint32 nowMs) override;

    // One row of a popup overlay. Separators and headers carry id 0 and cannot be chosen.
    struct GraphPopupMenuItem
    {
        juce::String text;
        int id = 0;
        bool enabled = true;
        bool ticked = false;
        bool destructive = false;
        bool header = false;
        bool separator = false;
    };
    [[nodiscard]] GraphPopupMenuItem makeGraphActionMenuItem (GraphAction action, bool enabled, bool ticked,
                                                              bool destructive = false);
    [[nodiscard]] static GraphPopupMenuItem makeMenuSeparator();
    [[nodiscard]] static GraphPopupMenuItem makeMenuHeader (const juce::String& text);

    // A themed, scrollable list over the whole view that calls back with the chosen row's id. It
    // ends by a chosen row, a press outside its box or Escape; each removes and deletes it.
    class GraphPopupMenuOverlay : public juce::Component
    {
    public:
        GraphPopupMenuOverlay (GraphViewComponent& owner, std::vector<GraphPopupMenuItem> rows,
                               std::function<void (int)> onChosen, juce::Point<float> anchor, float width);

        void mouseMove (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;

        // The selectable row under a point in overlay coordinates, or -1.
        [[nodiscard]] int hitTestRow (juce::Point<int> point) const;
        [[nodiscard]] juce::Rectangle<int> getMenuBox() const noexcept { return menuBox; }
        [[nodiscard]] int getContentHeight() const noexcept { return contentHeight; }
        [[nodiscard]] int getScrollOffset() const noexcept { return scrollOffset; }
        [[nodiscard]] int getMaxScroll() const noexcept;
        [[nodiscard]] int getHoveredRow() const noexcept { return hoveredRow; }
        [[nodiscard]] const std::vector<GraphPopupMenuItem>& getItems() const noexcept { return items; }
        // The top of a row in overlay coordinates with the current scroll.
        [[nodiscard]] int getRowTop (int rowIndex) const;

        static constexpr int separatorHeight = 8;
        static constexpr int headerHeight = 20;
        static constexpr int rowHeight = 24;

    private:
        void layoutMenuBox();
        void paintRow (juce::Graphics& g, const GraphPopupMenuItem& item, juce::Rectangle<float> row, bool hovered) const;
        void paintScrollBar (juce::Graphics& g) const;

        GraphViewComponent* view;
        std::vector<GraphPopupMenuItem> items;
        juce::Point<float> anchorPosition;
        float requestedWidth;
        std::function<void (int)> callback;
        juce::Rectangle<int> menuBox;
        int contentHeight = 0;
        int scrollOffset = 0;
        int hoveredRow = -1;
    };

    // The graph action menu at `position`, 250 wide; a chosen command goes to performGraphAction.
    void showGraphActionMenu (juce::Point<float> position);
    [[nodiscard]] std::vector<GraphPopupMenuItem> buildGraphActionMenuItems();
    // Replaces the open overlay (which is not called back) with a new one that has the focus.
    void showPopupMenuOverlay (std::vector<GraphPopupMenuItem> items, std::function<void (int)> callback,
                               juce::Point<float> position, float width);
    void closePopupMenuOverlay();
    [[nodiscard]] GraphPopupMenuOverlay* getPopupMenuOverlay() const noexcept { return popupMenuOverlay.get(); }

    // The "Show in Front Panel" choices: one per visible page among the first 100 in sorted order.
    // Also called by the canvas on its render thread under `modelLock`: reads only.
    using FrontPanelMenuEntry = UI::FrontPanelMenuEntry;
    using FrontPanelMenuEntries = UI::FrontPanelMenuEntries;
    [[nodiscard]] FrontPanelMenuEntries collectFrontPanelMenuEntries() const override;
    // A front panel exists, the root graph is shown and a selected module offers a control.
    [[nodiscard]] bool canShowSelectionInFrontPanel() const;

    //==============================================================================
    // Painting and cable activity (GraphViewPainting.cpp)

    // With the component renderer: the gradient, the grid with its warp and lights, the vignette.
    // What does not move is kept in an image (see GraphBackgroundCache).
    void paint (juce::Graphics& g) override;
    // What the background is painted from now.
    [[nodiscard]] GraphBackgroundState getBackgroundState() const;
    [[nodiscard]] const GraphBackgroundCache& getBackgroundCache() const noexcept { return backgroundCache; }
    // The Menu button, unless the graph action menu is open or the canvas draws the view.
    void paintOverChildren (juce::Graphics& g) override;
    // The cable's activity as the metering hook reports it; (0, 0) without hook, snapshot or entry.
    [[nodiscard]] CableActivity cableMeterLevel (const EdgeComponent& edge) const;
    // Every cable rises at once to its metered activity and falls by the decay preference; the
    // canvas calls this on its own timer.
    void updateCableActivity (double seconds) override;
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
    // The pointer moved over the view or left it: a resting grid animation runs again.
    void wakeGridAnimation();
    // Repaints what a step of the bent grid changed: the discs around the old and new focus.
    void repaintGridWarpChange (juce::Point<float> oldFocus, float oldGlow);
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

    // The components in the graph's order as last listed, with what that listing depended on: the
    // canvas lists them for every frame it draws, and with thousands of modules looking each one up
    // again costs the frame a millisecond while nothing changed (model lock).
    template <typename Item>
    struct ComponentsInOrder
    {
        const Loomwork::Graph* graph = nullptr;
        std::uint64_t mapsRevision = 0;
        bool listed = false;
        std::vector<Loomwork::Uuid> order, latestOrder;
        std::vector<Item*> components;
    };
    using GraphOrder = std::vector<Loomwork::Uuid> Loomwork::Graph::*;
    template <typename Item, typename Map, typename Find>
    const std::vector<Item*>& listInGraphOrder (ComponentsInOrder<Item>& memo, GraphOrder graphOrder, const Map& map, Find find) const;

    //==============================================================================
    Loomwork::Graph* graph;
    NodeComponentMap nodeComponents;
    EdgeComponentMap edgeComponents;
    // Counts the changes to the two maps (model lock): a component added, replaced or removed.
    std::uint64_t componentMapsRevision = 0;
    mutable ComponentsInOrder<NodeComponent> nodesInOrder;   // model lock
    mutable ComponentsInOrder<EdgeComponent> edgesInOrder;
    std::unique_ptr<SelectionComponent> selectionComponent;
    std::unique_ptr<UnboundEdgeComponent> draggedCable;
    juce::Rectangle<float> contentBounds;
    juce::Rectangle<float> layoutBounds;   // the local bounds as of the last resize (model lock)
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
    // A copy of the process's catalogue, made with the view and never changed: read by the canvas's
    // frames and timers, which may outlive the process's static objects.
    const Presets::ModuleCatalog moduleCatalog { Presets::getModuleCatalog() };
    juce::ScrollBar horizontalScrollBar { false };
    juce::ScrollBar verticalScrollBar { true };
    float pendingWheelZoom = 0.0f;
    float zoom;
    std::unique_ptr<PinTooltipComponent> pinTooltip;
    std::unique_ptr<PanicMuteNotice> panicMuteNotice;
    std::unique_ptr<PanicMuteNotice> dspOffNotice;   // the same card while DSP is off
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
    std::mutex* documentLock = nullptr;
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
    GraphBackgroundCache backgroundCache;
    // The lights' time: set by their steps, not read at each paint, so that a paint draws the
    // lights that their last step repainted for.
    double gridLightsTimeSeconds = 0.0;
    // Where the lights drew at their last step, and what that was worked out from.
    juce::RectangleList<int> gridLightsArea;
    GraphBackgroundState gridLightsAreaState;
    juce::Rectangle<int> gridLightsAreaBounds;
    // The grid animation stopped because nothing moved (glow settled, focus on the pointer); the
    // pointer's next move or exit over the view starts it again.
    bool gridAnimationResting = false;
    std::unique_ptr<juce::MouseListener> gridPointerWatcher;
    juce::String undoNoticeText;
    juce::String paintedPatchTitle;
    juce::uint32 undoNoticeExpiryMs = 0;
    float undoNoticeScale = 1.2f;
    bool zoomSnapshotRemovalPending = false;
    juce::uint32 zoomSnapshotRemovalDeadlineMs = 0;
    int cableUpdateSuspendCount = 0;
    bool updatingContentBounds = false;
    Serialization::NodeDescriptorMap* nodeRecords = nullptr;
    bool nodeGroupFlag = false;    // the selection moves and deletes as a group of modules
    bool cableGroupFlag = false;   // ... and of cables

    // Dialogs and navigation
    std::unique_ptr<DialogOverlay> dialogOverlay;
    EditorViewMode presetBrowserReturnMode = EditorViewMode::editGraph;
    //==============================================================================
    // Clone, copy and paste
    struct CopiedCable
    {
        int sourceNode = 0;   // places in copiedNodes
        int targetNode = 0;
        int sourcePinIndex = 0;
        int targetPinIndex = 0;
        std::int64_t sourcePinRank = 0;
        std::int64_t targetPinRank = 0;
    };
    // Each record's module is a clone taken at copy time.
    std::vector<std::unique_ptr<Serialization::NodeDescriptor>> copiedNodes;
    std::vector<CopiedCable> copiedCables;
    // A Ctrl-drag clone under way: each clone with where it started, and the identities selected
    // when it began (the undo gives the selection back to them).
    bool ctrlDragCloning = false;
    std::vector<NodeDragOrigin> ctrlDragCloneOrigins;
    std::vector<Loomwork::Uuid> ctrlDragSourceNodes;
    std::vector<Loomwork::Uuid> ctrlDragSourceCables;
    void beginCtrlDragClone (NodeComponent* pressed, const juce::MouseEvent& event);
    void moveCtrlDragClones (juce::Point<float> delta);
    void finishCtrlDragClone();
    void clearCtrlDragClone();
    // Commands and menu
    void installGraphCommands();
    void buildMenuIcons();
    std::vector<std::unique_ptr<juce::Drawable>> menuIcons;
    std::unique_ptr<GraphPopupMenuOverlay> popupMenuOverlay;

    JUCE_DECLARE_NON_COPYABLE (GraphViewComponent)
};

} // namespace Quorvane::Nimbrel::UI
