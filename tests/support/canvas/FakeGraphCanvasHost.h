/*
 * The canvas under test talks to this object through the host interface. Queries are answered from
 * public fields, while edit requests are written to vectors and counters and leave the graph and
 * the component maps as they were. A test that needs an edit to take effect has to apply it
 * itself. A few calls do change what later queries return, among them selection, view mode,
 * scroll, zoom, dock visibility, the active variant and the mix freeze. Pointers to graphs,
 * documents and plug-in parameters are borrowed, so the test must keep their targets alive while
 * the canvas uses them.
 */
#pragma once

// A stand-in for the graph view on the canvas's side: plain fields the tests set, and a record of
// every operation the canvas asks for. No graph, no components unless a test adds them.

#include "documents/FrontPanelState.h"
#include "documents/PatchMetadata.h"
#include "presets/ModuleCatalog.h"
#include "presets/PresetRecord.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/graph_view/GraphEditAction.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Testing
{

class FakeGraphCanvasHost : public UI::GraphCanvasHost
{
public:
    // The 800 x 600 bounds give a graph area at (10, 64) of 780 x 526 and a right edge at 790. A
    // test that changes layout.bounds has to call layoutAreas again, as the other regions do not
    // follow by themselves.
    FakeGraphCanvasHost() { layout.bounds = { 0.0f, 0.0f, 800.0f, 600.0f }; layoutAreas(); }

    // Top bar 54 high, graph area below it with 10-px margins, as the view lays them out.
    void layoutAreas()
    {
        const auto b = layout.bounds;
        // A view lower than the bar gives the bar its whole height: with 30 px of height the bar
        // is 30 high and nothing is left for the graph area.
        layout.topBar = b.withHeight (std::min (b.getHeight(), UI::GraphViewLayout::topBarHeight));
        layout.graphArea = b.withTrimmedTop (layout.topBar.getHeight()).reduced (10.0f);
        layout.mainArea = layout.graphArea;
        // Held at the left edge for very narrow views: a width of 6 would otherwise give -4.
        layout.rightEdgeX = std::max (b.getRight() - 10.0f, b.getX());
    }

    //==============================================================================
    const juce::CriticalSection& getModelLock() const override { return modelLock; }

    Loomwork::Graph* getGraph() const override { return graph; }
    // Leaving activeGraph null means that the root graph is the one being edited, so simple tests
    // need to set only graph.
    Loomwork::Graph* getActiveGraph() const override { return activeGraph != nullptr ? activeGraph : graph; }
    // False without a root graph, even when an active graph is set.
    bool isEditingRootGraph() const override { return graph != nullptr && (activeGraph == nullptr || activeGraph == graph); }
    const NodeComponentMap& getNodeComponents() const override { return nodes; }
    const EdgeComponentMap& getEdgeComponents() const override { return edges; }
    std::vector<UI::NodeComponent*> getNodeComponentsInOrder() const override
    {
        // Follows the map's own iteration order, so a test should not read it as the order in
        // which components were added.
        std::vector<UI::NodeComponent*> ordered;
        for (const auto& [id, node] : nodes)
            ordered.push_back (node.get());
        return ordered;
    }
    std::vector<UI::EdgeComponent*> getEdgeComponentsInOrder() const override
    {
        std::vector<UI::EdgeComponent*> ordered;
        for (const auto& [id, edge] : edges)
            ordered.push_back (edge.get());
        return ordered;
    }
    UI::NodeComponent* findNodeComponent (Loomwork::Uuid nodeId) const override
    {
        const auto found = nodes.find (nodeId);
        // The map keeps ownership; the pointer is good only while the entry stays in it.
        return found != nodes.end() ? found->second.get() : nullptr;
    }
    Serialization::PatchDocument* getPatchDocument() const override { return patchDocument; }
    Serialization::FrontPanelState* getFrontPanel() const override { return frontPanel; }
    std::unique_lock<std::mutex> lockDocumentForChange() const override
    {
        // Counted before the wait, so a caller still blocked on the lock already shows in the
        // count. A test on another thread can thus see that the canvas has reached this point.
        ++documentLockTakes;
        // The caller holds the lock for as long as it keeps the returned object. std::mutex is not
        // recursive, so a thread that already holds it must not ask again.
        return std::unique_lock<std::mutex> (documentLock);
    }
    juce::String getPatchTitle() const override { return patchTitle; }

    const GraphViewTheme& getTheme() const override { return theme; }
    const Presets::ModuleCatalog& getModuleCatalog() const override { return moduleCatalog; }
    const juce::Drawable* getMenuIcon (int) const override { return nullptr; }
    // Returns the stored regions whatever the argument, so both variants of the request get the
    // same layout.
    UI::GraphViewLayout computeLayoutRegions (bool) const override { return layout; }
    float getZoom() const override { return zoom; }
    juce::Point<float> getScrollOffset() const override { return scroll; }
    UI::GraphScrollRanges getScrollRanges() const override { return scrollRanges; }
    juce::Point<float> viewToGraph (juce::Point<float> p) const override
    {
        // With the graph area at (10, 64), zoom 2 and scroll (30, 0), view point (110, 164)
        // becomes (100, 100), then (130, 100), then graph point (65, 50). The lower bound on the
        // divisor matters when a test writes 0 straight into zoom.
        return (p - layout.graphArea.getPosition() + scroll) / std::max (zoom, 0.0001f);
    }
    // The inverse of viewToGraph, with scroll measured in zoomed pixels: (65, 50) at zoom 2 and
    // scroll (30, 0) goes back to (110, 164). Scaling after subtracting the scroll would break the
    // pair.
    juce::Point<float> graphToView (juce::Point<float> p) const override { return p * zoom - scroll + layout.graphArea.getPosition(); }
    UI::EditorViewMode getViewMode() const override { return viewMode; }
    bool isModuleDockVisible() const override { return moduleDockVisible; }
    bool areBadgesShown() const override { return badgesShown; }

    bool isCatenaryCablesEnabled() const override { return catenaryCables; }
    bool isCableActivityShown() const override { return cableActivityShown; }
    float getCableActivityIntensity() const override { return 100.0f; }
    ThemeColour getCableActivityColour() const override { return ThemeColour { 0xFFFF483C }; }
    int getRelativityGridMode() const override { return 0; }
    float getRelativityGridStrength() const override { return 0.6f; }
    float getRelativityGridVisibility() const override { return 0.0f; }
    int getVelurinMode() const override { return 0; }
    Settings::FrontPanelVisualStyle getFrontPanelVisualStyle() const override { return frontPanelStyle; }
    float getTrackpadPanSpeed() const override { return 10.0f; }

    juce::String getUndoNoticeText() const override { return undoNoticeText; }
    juce::uint32 getUndoNoticeExpiryMs() const override { return undoNoticeExpiryMs; }
    float getUndoNoticeScale() const override { return 1.2f; }

    std::vector<UI::NodeComponent*> getSelectedNodeComponents() const override
    {
        std::vector<UI::NodeComponent*> selected;
        // The selection lives in the components and not in a list here, so the answer is built
        // anew on each call. Entries in the map must not be null, since each is dereferenced.
        for (const auto& [id, node] : nodes)
            if (node->isSelected())
                selected.push_back (node.get());
        return selected;
    }
    std::vector<UI::EdgeComponent*> getSelectedEdgeComponents() const override
    {
        std::vector<UI::EdgeComponent*> selected;
        for (const auto& [id, edge] : edges)
            if (edge->isSelected())
                selected.push_back (edge.get());
        return selected;
    }
    bool setNodeComponentSelected (UI::NodeComponent* node, bool shouldBeSelected) override
    {
        // True is returned only for a real change, so selecting an already selected node gives
        // false and the caller can tell that nothing needs an update.
        if (node == nullptr || node->isSelected() == shouldBeSelected)
            return false;
        node->setSelected (shouldBeSelected);
        return true;
    }
    bool setEdgeComponentSelected (UI::EdgeComponent* edge, bool shouldBeSelected) override
    {
        if (edge == nullptr || edge->isSelected() == shouldBeSelected)
            return false;
        edge->setSelected (shouldBeSelected);
        return true;
    }
    void markUiStateDirty() override { ++uiStateDirtyMarks; }

    bool canConnectPins (const UI::PinComponent* a, const UI::PinComponent* b) const override
    {
        // Takes any two different pins, whatever their direction or kind. The real connection
        // rules are not applied, so a refusal can be had only with a null pin or the same pin
        // twice.
        return a != nullptr && b != nullptr && a != b;
    }
    // An empty optional equals no id, so with no reconnect set the answer is false for each edge,
    // including one with a default id.
    bool isReconnectingEdge (Loomwork::Uuid edgeId) const override { return reconnectingEdge == edgeId; }
    // Returns no pin, so the canvas meets a reconnect that could not be started; the matching
    // finish likewise reports false.
    UI::PinComponent* beginEdgeReconnect (UI::PinComponent*) override { ++reconnectBegins; return nullptr; }
    bool finishEdgeReconnect (UI::PinComponent*, UI::PinComponent*, bool) override { ++reconnectFinishes; return false; }
    // Adds up the time of the calls, so a test can check the total elapsed and not the number of
    // ticks.
    void updateCableActivity (double seconds) override { cableActivitySeconds += seconds; }

    void submitGraphEditAction (std::unique_ptr<UI::GraphEditAction> action) override
    {
        // Takes ownership and keeps the action without performing it, so a test can inspect it
        // afterwards.
        submittedActions.push_back (std::move (action));
    }
    // Records the pair in the order given, without sorting it into source and target; no edge
    // component appears.
    void connectPinsUndoable (UI::PinComponent* a, UI::PinComponent* b) override { connections.push_back ({ a, b }); }
    void moveNodesUndoable (std::vector<UI::NodeMove> moves) override { nodeMoves.push_back (std::move (moves)); }
    void resizeNodeEditorUndoable (UI::NodeEditorResize resize) override { editorResizes.push_back (resize); }
    void deleteEdgeUndoable (UI::EdgeComponent* edge) override { deletedEdges.push_back (edge); }
    void submitNodeParameterChange (UI::NodeComponent* node, std::string parameterId, juce::var before, juce::var after,
                                    bool revealOnApply) override
    {
        // Before and after are stored as handed over; the parameter itself keeps its value.
        parameterChanges.push_back ({ node, std::move (parameterId), std::move (before), std::move (after), revealOnApply });
    }
    void submitParameterChange (Loomwork::NodeProcessor* module, std::string parameterId, juce::var before, juce::var after,
                                bool revealOnApply) override
    {
        moduleParameterChanges.push_back ({ module, std::move (parameterId), std::move (before), std::move (after), revealOnApply });
    }
    void submitParameterChanges (Loomwork::NodeProcessor* module, std::vector<UI::ParameterValueChange> changes, bool) override
    {
        // One entry for each call, so a group of changes submitted together stays distinguishable
        // from several single ones. The flag is not recorded.
        moduleParameterChangeSets.push_back ({ module, std::move (changes) });
    }
    bool runParameterHookUndoable (Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds) override
    {
        parameterHookRuns.push_back ({ module, parameterIds });
        // The run is recorded even when the test has set the answer to false.
        return parameterHookAnswer;
    }
    void commitFrontPanelChange (const juce::String& undoName, Serialization::FrontPanelState before, bool) override
    {
        // Name and earlier state go to two vectors in step: entry n of one belongs to entry n of
        // the other.
        frontPanelCommits.push_back (undoName);
        frontPanelCommitsBefore.push_back (std::move (before));
    }
    void notifyDocumentChanged (bool documentFlag) override { documentNotices.push_back (documentFlag); }
    void noteFrontPanelCanvasGrown() override { ++frontPanelCanvasGrowths; }
    bool renameNode (Loomwork::NodeProcessor&, const juce::String& newName) override
    {
        renames.push_back (newName);
        // Accepts any name that is not empty, without giving it to the module and without looking
        // at acceptRenames.
        return newName.isNotEmpty();
    }

    void updateNodeComponentBounds (UI::NodeComponent&) override { ++boundsUpdates; }
    // Suspends and resumes have separate counters, so a test can check that they balance after a
    // drag.
    void suspendCableUpdates() override { ++cableSuspends; }
    void resumeCableUpdates() override { ++cableResumes; }
    void updateCablesOfSelectedNodes() override { ++selectedCableUpdates; }
    void updateContentBounds() override { ++contentBoundsUpdates; }
    void refreshAfterGraphEdit() override { ++graphEditRefreshes; }
    void syncRendererVisibility() override { ++rendererSyncs; }
    std::unordered_map<UI::NodeComponent*, UI::NodeComponent*> cloneSelectedNodes (juce::Point<float> offset) override
    {
        cloneOffsets.push_back (offset);
        // No clones are made, so the canvas gets an empty map from old to new nodes; the offset is
        // what a test can check.
        return {};
    }
    void commitExistingCtrlDragCloneUndoable (std::vector<Loomwork::Uuid> sourceNodes, std::vector<Loomwork::Uuid>) override
    {
        // Keeps the source ids only; the list of clones is dropped.
        committedCloneSources.push_back (std::move (sourceNodes));
    }
    void discardCtrlDragClones (std::vector<Loomwork::Uuid> clones, std::vector<Loomwork::Uuid>, std::vector<Loomwork::Uuid>) override
    {
        // Keeps the first list only; the two that follow it are dropped.
        discardedClones.push_back (std::move (clones));
    }
    bool renameNodeUndoable (Loomwork::Uuid nodeId, const juce::String& newName) override
    {
        undoableRenames.push_back ({ nodeId, newName });
        // The attempt is recorded first, so a refused rename still shows in undoableRenames.
        return acceptRenames && newName.isNotEmpty();
    }
    void openSubmoduleEditor (Processors::SubmoduleProcessor& submodule) override { openedSubmodules.push_back (&submodule); }

    bool performGraphAction (int commandId) override
    {
        performedCommands.push_back (commandId);
        return true;
    }
    // Commands are enabled unless a test lists them as disabled.
    bool isGraphActionEnabled (int commandId) override { return ! disabledGraphActions.contains (commandId); }
    bool isGraphActionTicked (int) override { return false; }
    juce::String getGraphActionName (int commandId) override
    {
        // Looks up with find, since operator[] would add an empty name for each command asked
        // about. An unlisted command has an empty name.
        const auto found = graphActionNames.find (commandId);
        return found != graphActionNames.end() ? found->second : juce::String();
    }
    UI::FrontPanelMenuEntries collectFrontPanelMenuEntries() const override { return frontPanelMenu; }
    bool acceptsModuleType (const std::string& typeName) override { return ! refusedModuleTypes.contains (typeName); }
    bool showFrontPanelItemSourceInGraph (const juce::String& itemId) override
    {
        shownItemSources.push_back (itemId);
        return true;
    }
    // There is no history behind this host, so undo and redo are reported as unavailable whatever
    // has been submitted.
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    bool registerRapidRepeatAt (juce::uint32 nowMs) override
    {
        rapidRepeatTimes.push_back (nowMs);
        // The answer does not depend on the times: a test that wants a rapid repeat sets
        // rapidRepeatAnswer itself.
        return rapidRepeatAnswer;
    }
    bool requestPanicMuteOutput (bool mute) override
    {
        panicMuteRequests.push_back (mute);
        return true;
    }

    void setFrontPanelViewMode (UI::EditorViewMode mode) override
    {
        // JUCE's CriticalSection is re-entrant, so the canvas may call this while it already holds
        // the model lock; with another thread holding it, the call waits.
        const juce::ScopedLock lock (modelLock);
        viewMode = mode;
    }
    void setScrollOffset (float x, float y) override
    {
        const juce::ScopedLock lock (modelLock);
        scroll = { x, y };
    }
    void setZoom (float newZoom) override
    {
        const juce::ScopedLock lock (modelLock);
        // A request for 3.0 ends at 2.0 and one for 0.1 at 0.4. Writing the zoom field directly
        // skips these limits.
        zoom = std::clamp (newZoom, 0.4f, 2.0f);
    }
    // The point is ignored and the scroll stays put, so only the zoom can be checked: 1.5 with
    // factor 2 asks for 3.0 and ends at 2.0.
    void zoomAroundPoint (float factor, juce::Point<float>) override { setZoom (zoom * factor); }
    void setModuleDockVisible (bool visible) override { moduleDockVisible = visible; }

    juce::AudioProcessorParameter* getPluginParameter (PluginParameter which) const override
    {
        // Whatever is neither bypass nor mix gets the third parameter, so a new PluginParameter
        // value would need a case of its own here. Each is null until a test sets it.
        return which == PluginParameter::bypass ? bypassParameter : which == PluginParameter::mix ? mixParameter : killDspParameter;
    }
    bool queryPluginMixFrozen() const override { return mixFrozen; }
    bool requestPluginMixFrozen (bool frozen) override
    {
        mixFrozenRequests.push_back (frozen);
        // Takes effect at once, so a query after the request sees the new state.
        mixFrozen = frozen;
        return true;
    }
    bool isPatchModified() const override { return patchModified; }
    bool hasVariantSelector() const override { return variantSelector; }
    juce::String getActiveVariantName() const override { return activeVariant; }
    bool isActiveVariantModified() const override { return activeVariantModified; }
    bool selectVariantNamed (const juce::String& name) override
    {
        // The variant operations share this one list, so their order relative to each other can be
        // checked as well as their arguments.
        variantCalls.push_back ("select " + name);
        // Any name is taken, whether or not such a variant was saved, and variantCommandsSucceed
        // plays no part.
        activeVariant = name;
        return true;
    }
    bool saveCurrentAsVariant (const juce::String& name, const juce::String& description, int captureMode) override
    {
        // Name "Lead", description "bright" and mode 1 are logged as "save Lead | bright | 1". The
        // active variant keeps its name.
        variantCalls.push_back ("save " + name + " | " + description + " | " + juce::String (captureMode));
        return variantCommandsSucceed;
    }
    bool editActiveVariant (const juce::String& name, const juce::String& description,
                            const std::vector<Loomwork::Uuid>& members) override
    {
        // The log line holds only the number of members; their ids go to editedMembers, where each
        // edit replaces those of the one before.
        variantCalls.push_back ("edit " + name + " | " + description + " | " + juce::String (static_cast<int> (members.size())));
        editedMembers = members;
        return variantCommandsSucceed;
    }
    // Reports success even when variantCommandsSucceed is false, as deleting and reverting do.
    bool updateActiveVariant() override { variantCalls.push_back ("update"); return true; }
    bool deleteActiveVariant() override { variantCalls.push_back ("delete"); return true; }
    bool applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted) override
    {
        // Order A, B with C deleted is logged as "manage A,B - C"; with nothing deleted the line
        // ends after the dash and a space.
        variantCalls.push_back ("manage " + order.joinIntoString (",") + " - " + deleted.joinIntoString (","));
        return variantCommandsSucceed;
    }
    bool revertToStoredVariant() override { variantCalls.push_back ("revert"); return true; }
    bool setPatchMetadata (const Serialization::PatchMetadata& metadata) override
    {
        savedMetadata.push_back (metadata);
        // Recorded in either case, but success is reported only when the test supplied a document.
        // That document is not written to.
        return patchDocument != nullptr;
    }
    std::shared_ptr<Loomwork::NodeProcessor> findShownModule (Loomwork::Uuid nodeId) const override
    {
        // Finds modules through their components, so a module in the graph without an entry in
        // nodes is not found.
        if (auto* node = findNodeComponent (nodeId))
            return node->getProcessor();
        return nullptr;
    }
    void addNodeUndoable (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition) override
    {
        // Shares ownership of the module, which therefore stays alive for inspection, but gives it
        // no component in nodes.
        addedModules.push_back ({ std::move (processor), graphPosition });
    }
    std::optional<Loomwork::Uuid> createModuleFromSavedRecord (const Presets::PresetRecord& record, juce::Point<float>) override
    {
        savedRecordCreates.push_back (record.id);
        // Reports that no module was made, so the canvas goes down its path for a failed creation;
        // a test checks the id that was asked for.
        return std::nullopt;
    }
    bool canCreateModulesFromSavedRecords() const override { return makesSavedRecords; }
    void applyZoomToNodeComponents() override { ++relayouts; }
    void notifySelectionChanged() override { ++selectionNotices; }
    void notifyGraphStateChange (const UI::GraphEditStateChange& change) override { graphStateChanges.push_back (change); }
    void repaintGraphView() override { ++viewRepaints; }
    void enterPresetBrowser (Presets::PresetBrowserModel&) override
    {
        ++presetBrowserEntries;
        // Entering again while the browser is open must not store the browser as its own return
        // mode, or leaving it would lead back into it. From editGraph, two entries count twice and
        // still return to editGraph.
        if (viewMode != UI::EditorViewMode::presetBrowser)
            presetBrowserReturnMode = viewMode;
        // Goes through the setter so that the mode changes under the model lock.
        setFrontPanelViewMode (UI::EditorViewMode::presetBrowser);
    }
    UI::EditorViewMode getPresetBrowserReturnMode() const noexcept override { return presetBrowserReturnMode; }
    bool loadPresetRecord (const Presets::PresetRecord& record) override
    {
        // Without a loader the request is turned down and leaves no trace in loadedPresetIds.
        if (! hasPresetLoader)
            return false;
        loadedPresetIds.push_back (record.id);
        return true;
    }
    bool isPatchStructurallyModified() const override { return structurallyModified; }
    // Hands the pending item over once; the next call gets an empty string until a test sets
    // another.
    juce::String takePendingFrontPanelItemSelection() override { return std::exchange (pendingFrontPanelItem, {}); }
    UI::ChannelMeterReadings getChannelMeterReadings() const override { return channelMeters; }
    // As the processor's capture does, arming and disarming drop an earlier capture.
    void beginMidiLearn (int channel) override
    {
        midiLearnCalls.push_back ("begin " + std::to_string (channel));
        // A test must set midiLearnCapture after the canvas has begun learning, as one set earlier
        // is wiped here.
        midiLearnCapture.reset();
    }
    void cancelMidiLearn() override
    {
        midiLearnCalls.push_back ("cancel");
        midiLearnCapture.reset();
    }
    std::optional<std::pair<int, int>> pollMidiLearn() override
    {
        // Counts the polls that found nothing too, so a test can see whether the canvas is still
        // polling.
        ++midiLearnPolls;
        return std::exchange (midiLearnCapture, std::nullopt);
    }

    UI::SubmoduleNavigation getSubmoduleNavigation() const override { return navigation; }
    void navigateUp() override { ++navigationsUp; }
    void navigateToLevel (int level) override { navigatedLevels.push_back (level); }

    //==============================================================================
    struct ParameterChange
    {
        // Not owned: the component must still exist if a test follows the pointer.
        UI::NodeComponent* node;
        std::string parameterId;
        juce::var before, after;
        bool reveal;
    };

    juce::CriticalSection modelLock;
    GraphViewTheme theme;
    Presets::ModuleCatalog moduleCatalog;
    // Only bounds is meant to be set by hand; layoutAreas derives the bar, the areas and the right
    // edge from it.
    UI::GraphViewLayout layout;
    // Both graphs belong to the test.
    Loomwork::Graph* graph = nullptr;
    Loomwork::Graph* activeGraph = nullptr;
    NodeComponentMap nodes;
    // Declared after nodes, so the edge components are destroyed first, while the node components
    // still exist.
    EdgeComponentMap edges;
    Serialization::PatchDocument* patchDocument = nullptr;
    Serialization::FrontPanelState* frontPanel = nullptr;
    // What a host's save holds while it reads the document; counted as the canvas takes it.
    mutable std::mutex documentLock;
    mutable std::atomic<int> documentLockTakes { 0 };
    juce::String patchTitle { "Untitled Patch" };
    float zoom = 1.0f;
    juce::Point<float> scroll;
    UI::GraphScrollRanges scrollRanges;
    UI::EditorViewMode viewMode = UI::EditorViewMode::editGraph;
    bool moduleDockVisible = true;
    bool badgesShown = false;
    Settings::FrontPanelVisualStyle frontPanelStyle = Settings::FrontPanelVisualStyle::flat;
    bool catenaryCables = false;
    bool cableActivityShown = true;
    juce::String undoNoticeText;
    juce::uint32 undoNoticeExpiryMs = 0;
    // The one edge that counts as being reconnected; a test sets it, since beginEdgeReconnect does
    // not.
    std::optional<Loomwork::Uuid> reconnectingEdge;
    UI::SubmoduleNavigation navigation;
    UI::EditorViewMode presetBrowserReturnMode = UI::EditorViewMode::editGraph;
    bool hasPresetLoader = true;
    bool structurallyModified = false;
    bool makesSavedRecords = true;
    // MIDI learn: what the canvas asked, and the capture the next poll hands over once.
    std::vector<std::string> midiLearnCalls;
    std::optional<std::pair<int, int>> midiLearnCapture;
    int midiLearnPolls = 0;
    juce::String pendingFrontPanelItem;
    UI::ChannelMeterReadings channelMeters;

    int uiStateDirtyMarks = 0;
    int reconnectBegins = 0;
    int reconnectFinishes = 0;
    double cableActivitySeconds = 0.0;
    // Declared after the component maps and so destroyed before them: an action left here goes
    // while the components still exist.
    std::vector<std::unique_ptr<UI::GraphEditAction>> submittedActions;
    std::vector<std::pair<UI::PinComponent*, UI::PinComponent*>> connections;
    std::vector<std::vector<UI::NodeMove>> nodeMoves;
    std::vector<UI::NodeEditorResize> editorResizes;
    std::vector<UI::EdgeComponent*> deletedEdges;
    std::vector<ParameterChange> parameterChanges;
    // The counterpart of ParameterChange for requests that name the module itself and not its
    // component.
    struct ModuleParameterChange
    {
        Loomwork::NodeProcessor* module;
        std::string parameterId;
        juce::var before, after;
        bool reveal;
    };
    std::vector<ModuleParameterChange> moduleParameterChanges;
    struct ModuleParameterChangeSet
    {
        Loomwork::NodeProcessor* module;
        std::vector<UI::ParameterValueChange> changes;
    };
    std::vector<ModuleParameterChangeSet> moduleParameterChangeSets;
    struct ParameterHookRun
    {
        Loomwork::NodeProcessor* module;
        std::vector<std::string> parameterIds;
    };
    std::vector<ParameterHookRun> parameterHookRuns;
    // What runParameterHookUndoable returns; no hook is run either way.
    bool parameterHookAnswer = true;
    std::vector<juce::String> frontPanelCommits;
    std::vector<Serialization::FrontPanelState> frontPanelCommitsBefore;
    int frontPanelCanvasGrowths = 0;
    std::vector<bool> documentNotices;
    std::vector<juce::String> renames;
    std::vector<int> performedCommands;
    std::vector<juce::uint32> rapidRepeatTimes;
    bool rapidRepeatAnswer = false;
    std::vector<bool> panicMuteRequests;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    juce::AudioProcessorParameter* mixParameter = nullptr;
    juce::AudioProcessorParameter* killDspParameter = nullptr;
    bool mixFrozen = false;
    std::vector<bool> mixFrozenRequests;
    bool patchModified = false;
    bool variantSelector = false;
    juce::String activeVariant;
    bool activeVariantModified = false;
    // Read by saving, by editing and by applying the manager's changes; set it to false to see how
    // the canvas handles a refusal.
    bool variantCommandsSucceed = true;
    std::vector<juce::String> variantCalls;
    std::vector<Loomwork::Uuid> editedMembers;
    std::vector<Serialization::PatchMetadata> savedMetadata;
    std::map<int, juce::String> graphActionNames;
    // Asked only about enabling: performGraphAction still records a command listed here and
    // reports success.
    std::set<int> disabledGraphActions;
    std::set<std::string> refusedModuleTypes;
    UI::FrontPanelMenuEntries frontPanelMenu;
    std::vector<juce::String> shownItemSources;
    struct AddedModule
    {
        std::shared_ptr<Loomwork::NodeProcessor> processor;
        juce::Point<float> graphPosition;
    };
    std::vector<AddedModule> addedModules;
    std::vector<std::string> savedRecordCreates;
    int relayouts = 0;
    int selectionNotices = 0;
    std::vector<UI::GraphEditStateChange> graphStateChanges;
    int viewRepaints = 0;
    int navigationsUp = 0;
    int boundsUpdates = 0, cableSuspends = 0, cableResumes = 0, selectedCableUpdates = 0;
    int contentBoundsUpdates = 0, graphEditRefreshes = 0, rendererSyncs = 0;
    std::vector<juce::Point<float>> cloneOffsets;
    std::vector<std::vector<Loomwork::Uuid>> committedCloneSources;
    std::vector<std::vector<Loomwork::Uuid>> discardedClones;
    // Read by renameNodeUndoable only. An empty name is refused even when this is true.
    bool acceptRenames = true;
    std::vector<std::pair<Loomwork::Uuid, juce::String>> undoableRenames;
    // Raw pointers to the submodules asked for; opening one changes neither the active graph nor
    // the navigation.
    std::vector<Processors::SubmoduleProcessor*> openedSubmodules;
    int presetBrowserEntries = 0;
    std::vector<std::string> loadedPresetIds;
    std::vector<int> navigatedLevels;
};

} // namespace Quorvane::Nimbrel::Testing
