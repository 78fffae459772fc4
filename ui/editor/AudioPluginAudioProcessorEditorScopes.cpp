// The editor's scope stack: which graph the view shows, how edits are named and routed to a view
// of their own scope, and how the window follows the processor when its graph is replaced.

#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "engine/NestedGraphs.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/InspectorPanel.h"
#include "ui/editor/GraphEditor.h"

#include <algorithm>
#include <mutex>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
using ScopesEditor = AudioPluginAudioProcessorEditor;

// The processor's timer runs at 30 Hz; cable activity decays by that step on every refresh.
constexpr double scopesCableActivityStepSeconds = 1.0 / 30.0;

// Runs `work` on the message thread later, unless the editor or its graph editor is gone by then.
// Hooks the canvas calls while it draws or handles input must not rebuild the view under it.
void postToScopesEditor (ScopesEditor& editor, std::function<void (ScopesEditor&)> work)
{
    juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<ScopesEditor> (&editor), work = std::move (work)]
    {
        if (safeEditor != nullptr && safeEditor->getGraphEditor() != nullptr)
            work (*safeEditor);
    });
}

// The open editor of a processor; recorded edits outlive the window that made them, and an undo
// after the window was closed and opened again must reach the window that is open now.
ScopesEditor* openScopesEditorOf (AudioPluginAudioProcessor& owner)
{
    return dynamic_cast<ScopesEditor*> (owner.getActiveEditor());
}

// The submodule as a shared owner, when it is a node of that graph.
std::shared_ptr<Processors::SubmoduleProcessor> scopesSubmoduleOwnerIn (Loomwork::Graph& graph,
                                                                       const Processors::SubmoduleProcessor& submodule)
{
    const std::scoped_lock lock (graph.mutex);
    const auto node = graph.nodes.find (submodule.id);
    if (node == graph.nodes.end() || node->second.get() != &submodule)
        return nullptr;
    return std::dynamic_pointer_cast<Processors::SubmoduleProcessor> (node->second);
}

// Why the view left a scope, or why an edit was not made. An empty scope title: no open scope was
// lost, only the graph the edit was made in.
juce::String lostScopeNoticeText (const juce::String& lostScopeTitle, const juce::String& droppedEditName,
                                  const juce::String& shownTitlePath)
{
    juce::String text;
    if (droppedEditName.isNotEmpty())
        text << "\"" << droppedEditName << "\" was not made: ";
    if (lostScopeTitle.isEmpty())
        text << "the submodule it belongs to is no longer part of the patch.";
    else
        text << "the submodule \"" << lostScopeTitle << "\" is no longer part of the patch, so the view went back to "
             << shownTitlePath << ".";
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}
} // namespace

//==============================================================================
void AudioPluginAudioProcessorEditor::installScopeHooks()
{
    auto& hooks = graphEditor->hooks;
    hooks.onOpenSubmodule = [this] (Processors::SubmoduleProcessor& submodule) { enterSubmodule (submodule); };

    hooks.getScopeBreadcrumbs = [this]
    {
        UI::ScopeBreadcrumbs crumbs;
        for (std::size_t level = 0; level < scopeStack.size(); ++level)
            crumbs.names.push_back (scopeLevelTitle (scopeStack[level].title, static_cast<int> (level)).toStdString());
        crumbs.valid = ! scopeStack.empty();
        return crumbs;
    };

    hooks.navigateScopeUp = [this]
    {
        postToScopesEditor (*this, [] (ScopesEditor& editor)
        {
            if (const auto depth = editor.getScopeStack().size(); depth > 1)
                editor.navigateToScopeLevel (static_cast<int> (depth) - 2);
        });
    };
    hooks.navigateToScope = [this] (int level)
    {
        postToScopesEditor (*this, [level] (ScopesEditor& editor) { editor.navigateToScopeLevel (level); });
    };
    hooks.revealNodeInScope = [this] (const juce::String& frontPanelItemId)
    {
        postToScopesEditor (*this, [frontPanelItemId] (ScopesEditor& editor)
        {
            editor.navigateToScopeLevel (0);
            editor.getGraphEditor()->showFrontPanelItemSourceInGraph (frontPanelItemId);
        });
    };

    hooks.performEdit = [this] (std::unique_ptr<UI::GraphEditAction> action, Loomwork::Graph* graph)
    {
        submitEditToProcessor (std::move (action), graph);
    };

    graphEditor->moduleTypeFilterHook = [this] (const std::string& typeName)
    {
        return isModuleTypeOfferedInScope (typeName, scopeStack.size() > 1);
    };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::resetScopesToRoot()
{
    auto& root = processor.getGraph();
    scopeStack.assign (1, ScopeEntry { &root, &processor.getNodeDescriptors(), rootScopeTitle, {}, false });
    currentNodeUiMap = &processor.getNodeDescriptors();
    if (graphEditor != nullptr)
    {
        // The shown graph too: the one shown before may be gone with its submodule.
        graphEditor->setGraph (&root);
        graphEditor->setScopeGraph (&root);
    }
    refreshScopeSelector();
}

void AudioPluginAudioProcessorEditor::navigateToScopeLevel (int level)
{
    if (scopeStack.empty())
        resetScopesToRoot();
    if (level < 0 || static_cast<std::size_t> (level) >= scopeStack.size())
        return;

    captureNodeUiStateIfCurrent();
    scopeStack.resize (static_cast<std::size_t> (level) + 1);
    showTopScope();
}

void AudioPluginAudioProcessorEditor::enterSubmodule (Processors::SubmoduleProcessor& submodule)
{
    if (graphEditor == nullptr)
        return;
    if (scopeStack.empty())
        resetScopesToRoot();

    // Looked for in the open scopes that still resolve from the root, the shown one first; a
    // submodule found in none of them belongs to a graph that is gone, and is not opened.
    std::shared_ptr<Processors::SubmoduleProcessor> owner;
    for (auto level = reachableScopeDepth(); level > 0 && owner == nullptr; --level)
        owner = scopesSubmoduleOwnerIn (*scopeStack[level - 1].graph, submodule);
    if (owner == nullptr)
    {
        const auto lost = leaveUnreachableScopes();
        showLostScopeNotice (lost.value_or (submoduleScopeTitle (submodule)), {});
        return;
    }

    captureNodeUiStateIfCurrent();

    // Edits inside the nested graph must reach the processor as the root graph's do.
    std::erase_if (listenedSubmodules, [] (const auto& listened) { return listened.expired(); });
    const auto listening = std::any_of (listenedSubmodules.begin(), listenedSubmodules.end(),
                                        [&owner] (const auto& listened) { return listened.lock() == owner; });
    if (! listening)
    {
        processor.addGraphListener (owner->innerGraph());
        listenedSubmodules.push_back (owner);
    }

    scopeStack.push_back ({ &owner->innerGraph(), &owner->innerDescriptors, submoduleScopeTitle (*owner), owner->id, true });
    showTopScope();
}

void AudioPluginAudioProcessorEditor::showTopScope()
{
    const auto& entry = scopeStack.back();
    graphEditor->setGraph (entry.graph);
    currentNodeUiMap = entry.nodeUiMap;
    graphEditor->clearViewContents();
    if (currentNodeUiMap != nullptr)
        graphEditor->rebuildNodeComponents (*currentNodeUiMap);
    graphEditor->resetViewTransform();
    graphEditor->notifyCanvasChanged();
    inspector->setNode (nullptr);
    refreshScopeSelector();
    resized();
}

//==============================================================================
std::optional<ScopePath> AudioPluginAudioProcessorEditor::graphPathForGraph (const Loomwork::Graph* graph) const
{
    return Loomwork::findGraphPath (processor.getGraph(), graph);
}

ScopePath AudioPluginAudioProcessorEditor::currentScopePath() const
{
    ScopePath path;
    for (std::size_t level = 1; level < scopeStack.size(); ++level)
    {
        if (! scopeStack[level].hasNodeId)
            return {};
        path.push_back (scopeStack[level].nodeId);
    }
    return path;
}

std::optional<AudioPluginAudioProcessorEditor::ScopeEntry> AudioPluginAudioProcessorEditor::resolveScopeForPath (const ScopePath& path,
                                                                                                                  juce::String* titlePath) const
{
    const auto scope = Plugin::resolveScopeForPath (processor.getGraph(), path);
    if (! scope.has_value())
        return std::nullopt;
    if (titlePath != nullptr)
        *titlePath = scope->titlePath;
    if (scope->submodule == nullptr)
        return ScopeEntry { scope->graph, &processor.getNodeDescriptors(), rootScopeTitle, {}, false };
    return ScopeEntry { scope->graph, &scope->submodule->innerDescriptors, submoduleScopeTitle (*scope->submodule),
                        scope->submodule->id, true };
}

std::size_t AudioPluginAudioProcessorEditor::reachableScopeDepth() const
{
    if (scopeStack.empty() || scopeStack.front().graph != &processor.getGraph())
        return 0;

    // Only identities are followed: the graph of a scope that does not resolve may no longer exist.
    std::size_t depth = 1;
    ScopePath path;
    for (; depth < scopeStack.size(); ++depth)
    {
        const auto& entry = scopeStack[depth];
        if (! entry.hasNodeId)
            break;
        path.push_back (entry.nodeId);
        const auto scope = resolveScopeForPath (path);
        if (! scope.has_value() || scope->graph != entry.graph)
            break;
    }
    return depth;
}

bool AudioPluginAudioProcessorEditor::isShownScopeReachable() const
{
    return graphEditor != nullptr && ! scopeStack.empty() && reachableScopeDepth() == scopeStack.size()
        && graphEditor->getGraph() == scopeStack.back().graph && currentNodeUiMap == scopeStack.back().nodeUiMap;
}

std::optional<juce::String> AudioPluginAudioProcessorEditor::leaveUnreachableScopes()
{
    if (graphEditor == nullptr || scopeStack.empty())
        return std::nullopt;

    const auto reachable = reachableScopeDepth();
    if (reachable == scopeStack.size())
        return std::nullopt;
    if (reachable == 0)
    {
        resetScopesToRoot();
        showTopScope();
        return juce::String (rootScopeTitle);
    }

    const auto lostTitle = scopeStack[reachable].title;
    scopeStack.resize (reachable);
    showTopScope();
    return lostTitle;
}

void AudioPluginAudioProcessorEditor::showLostScopeNotice (const juce::String& lostScopeTitle, const juce::String& droppedEditName)
{
    if (graphEditor == nullptr)
        return;

    juce::String shownTitlePath = rootScopeTitle;
    (void) resolveScopeForPath (currentScopePath(), &shownTitlePath);

    UI::DialogOverlayOptions options;
    options.title = "Submodule Closed";
    options.message = lostScopeNoticeText (lostScopeTitle, droppedEditName, shownTitlePath);
    options.acceptText = "OK";
    graphEditor->showDialog (std::move (options), {});
}

//==============================================================================
void AudioPluginAudioProcessorEditor::submitEditToProcessor (std::unique_ptr<UI::GraphEditAction> action, Loomwork::Graph* graph)
{
    if (action == nullptr || graphEditor == nullptr)
        return;

    const auto actionName = action->getName();
    const auto frontPanelEdit = action->getStateChange().kind == UI::GraphEditStateChange::FrontPanel;
    const auto path = graphPathForGraph (graph);
    juce::String titlePath;
    if (! path.has_value() || (! frontPanelEdit && ! resolveScopeForPath (*path, &titlePath).has_value()))
    {
        // The edit belongs to a graph whose submodule was deleted: it is dropped, and the view,
        // which most likely still shows that graph, goes back to a scope that exists. Posted,
        // because the view may be inside the gesture that made the edit; the notice names the
        // scope lost now, whichever of this and the periodic refresh leaves it first.
        action.reset();
        const auto reachable = reachableScopeDepth();
        const auto lostTitle = reachable < scopeStack.size() ? scopeStack[reachable].title : juce::String();
        postToScopesEditor (*this, [actionName, lostTitle] (ScopesEditor& editor)
        {
            (void) editor.leaveUnreachableScopes();
            editor.showLostScopeNotice (lostTitle, actionName);
        });
        return;
    }

    const auto label = actionName + (frontPanelEdit ? juce::String (" - Layout") : " - " + titlePath);
    auto* owner = &processor;
    auto resolveView = [owner, scopePath = *path, frontPanelEdit] (UI::GraphEditApplyPhase) -> UI::GraphViewComponent*
    {
        auto* editor = openScopesEditorOf (*owner);
        return editor != nullptr ? editor->resolveViewForScope (scopePath, frontPanelEdit) : nullptr;
    };
    auto onApplied = [owner, scopePath = *path, frontPanelEdit, actionName] (UI::GraphViewComponent&, const UI::GraphEditStateChange&,
                                                                               UI::GraphEditApplyPhase phase)
    {
        auto* editor = openScopesEditorOf (*owner);
        if (editor == nullptr)
            return;
        if (! frontPanelEdit)
            editor->showCrossScopeUndoNotice (scopePath, actionName, phase);
        // An undo or redo at another level may have deleted the submodule the view shows.
        postToScopesEditor (*editor, [] (ScopesEditor& shown)
        {
            if (const auto lost = shown.leaveUnreachableScopes())
                shown.showLostScopeNotice (*lost, {});
        });
    };

    processor.performGraphEditAction (*graphEditor, std::move (action), std::move (resolveView), std::move (onApplied), label);
}

UI::GraphViewComponent* AudioPluginAudioProcessorEditor::resolveViewForScope (const ScopePath& path, bool frontPanelEdit)
{
    if (graphEditor == nullptr || frontPanelEdit)
        return graphEditor.get();

    const auto scope = resolveScopeForPath (path);
    if (! scope.has_value())
        return nullptr;
    if (currentScopePath() == path && graphEditor->getGraph() == scope->graph)
        return graphEditor.get();
    return secondaryViewForScope (*scope);
}

UI::GraphViewComponent* AudioPluginAudioProcessorEditor::secondaryViewForScope (const ScopeEntry& entry)
{
    if (entry.graph == nullptr || entry.nodeUiMap == nullptr || graphEditor == nullptr)
        return nullptr;

    if (secondaryView == nullptr)
    {
        // Never shown: it only gives undo and redo of another scope's edits a view to act on.
        auto& document = processor.getPatchDocument();
        secondaryView = std::make_unique<UI::GraphViewComponent> (entry.graph);
        secondaryView->setPatchDocument (&document, &document.frontPanel, &processor.getStateMutex());
        secondaryView->setScopeGraph (&processor.getGraph());
        secondaryView->setFrontPanelViewMode (UI::EditorViewMode::editGraph);
        secondaryView->setFrontPanelVisualStyle (graphEditor->getFrontPanelVisualStyle());
        secondaryView->setPluginMixParameters (&processor.getHostParameterRefs());
    }

    secondaryView->setGraph (entry.graph);
    secondaryView->clearViewContents();
    secondaryView->setSize (std::max (1, graphEditor->getWidth()), std::max (1, graphEditor->getHeight()));
    secondaryView->rebuildNodeComponents (*entry.nodeUiMap);
    return secondaryView.get();
}

void AudioPluginAudioProcessorEditor::releaseSecondaryView()
{
    // Made again for the next step that needs it: nothing of one scope's modules stays behind.
    secondaryView.reset();
}

void AudioPluginAudioProcessorEditor::showSkippedEditNotice()
{
    const auto notice = processor.takeSkippedEditNotice();
    if (notice.isEmpty() || graphEditor == nullptr)
        return;

    const auto& settings = processor.getGlobalSettings();
    graphEditor->showUndoNotification (notice, juce::roundToInt (settings.undoNotificationDurationSeconds * 1000.0f),
                                       settings.undoNotificationScale);
}

void AudioPluginAudioProcessorEditor::finishHistoryStep()
{
    releaseSecondaryView();
    showSkippedEditNotice();
}

void AudioPluginAudioProcessorEditor::showCrossScopeUndoNotice (const ScopePath& path, const juce::String& actionName,
                                                                UI::GraphEditApplyPhase phase)
{
    if (graphEditor == nullptr || phase == UI::GraphEditApplyPhase::FirstPerform)
        return;
    if (graphEditor->isEditGraphMode() && currentScopePath() == path)
        return;

    juce::String titlePath;
    if (! resolveScopeForPath (path, &titlePath).has_value())
        titlePath = rootScopeTitle;

    const auto verb = phase == UI::GraphEditApplyPhase::Undo ? juce::String ("Undid ") : juce::String ("Redid ");
    const auto& settings = processor.getGlobalSettings();
    graphEditor->showUndoNotification (verb + "\"" + actionName + "\" in " + titlePath,
                                       juce::roundToInt (settings.undoNotificationDurationSeconds * 1000.0f),
                                       settings.undoNotificationScale);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::refreshScopeSelector()
{
    {
        const juce::ScopedValueSetter<bool> guard (refreshingScopeSelector, true);
        scopeSelector.clear (juce::dontSendNotification);
        for (std::size_t level = 0; level < scopeStack.size(); ++level)
            scopeSelector.addItem (scopeLevelTitle (scopeStack[level].title, static_cast<int> (level)), static_cast<int> (level) + 1);
        if (! scopeStack.empty())
            scopeSelector.setSelectedId (static_cast<int> (scopeStack.size()), juce::dontSendNotification);
    }

    layoutScopeNavigator (graphEditor != nullptr ? graphEditor->getBounds() : juce::Rectangle<int>());
    if (graphEditor != nullptr)
        graphEditor->notifyCanvasChanged();
}

void AudioPluginAudioProcessorEditor::captureNodeUiStateIfCurrent()
{
    if (seenReloadGeneration != processor.getPatchLoadRevision() || graphEditor == nullptr || currentNodeUiMap == nullptr)
        return;
    // Records of a scope whose submodule is gone would be written into what may no longer exist.
    if (! isShownScopeReachable())
        return;
    if (graphEditor->captureNodeUiState (*currentNodeUiMap))
        processor.bumpStateRevision();
}

void AudioPluginAudioProcessorEditor::detachSubmoduleListeners()
{
    for (const auto& listened : listenedSubmodules)
        if (const auto submodule = listened.lock())
            processor.removeGraphListener (submodule->innerGraph());
    listenedSubmodules.clear();
}

void AudioPluginAudioProcessorEditor::resyncAfterGraphReload()
{
    if (graphEditor == nullptr)
        return;

    detachSubmoduleListeners();
    auto& rootRecords = processor.getNodeDescriptors();
    // It may still hold the replaced patch's modules.
    releaseSecondaryView();

    resetScopesToRoot();
    graphEditor->clearViewContents();
    graphEditor->setBadgesShown (processor.isShowingBadges());
    graphEditor->rebuildNodeComponents (rootRecords);

    applyStoredViewMode();
    updateMeteringMode();

    graphEditor->notifyCanvasChanged();
    inspector->setNode (nullptr);
    seenReloadGeneration = processor.getPatchLoadRevision();
    resized();
}

void AudioPluginAudioProcessorEditor::refreshFromProcessor()
{
    if (graphEditor == nullptr)
        return;

    if (processor.getPatchLoadRevision() != seenReloadGeneration)
        resyncAfterGraphReload();
    else if (const auto lost = leaveUnreachableScopes())
        showLostScopeNotice (*lost, {});

    showProcessorNotices();
    // An undo or redo that came another way than the window's own commands.
    finishHistoryStep();
    graphEditor->tickCableActivity (scopesCableActivityStepSeconds);
    graphEditor->refreshShownPatchTitle();
    captureNodeUiStateIfCurrent();
}

} // namespace Quorvane::Nimbrel::Plugin
