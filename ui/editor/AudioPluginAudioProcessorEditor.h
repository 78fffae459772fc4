#pragma once

#include "documents/NodeDescriptor.h"
#include "ui/editor/EditorScopes.h"
#include "ui/graph_view/EditorViewMode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace Quorvane::Loomwork { class Graph; }
namespace Quorvane::Nimbrel::Presets { struct PresetRecord; }
namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }
namespace Quorvane::Nimbrel::Serialization { struct GraphRateSettings; }
namespace Quorvane::Nimbrel::UI
{
class GraphEditAction;
class GraphEditor;
class GraphViewComponent;
class InspectorPanel;
struct GraphDialogModel;
struct GraphEditStateChange;
enum class GraphEditApplyPhase : std::int32_t;
} // namespace Quorvane::Nimbrel::UI

namespace Quorvane::Nimbrel::Plugin
{

class AudioPluginAudioProcessor;
struct PreferenceValues;

// The plug-in's editor window: the graph editor bound to the processor's live graph, the
// inspector beside it behind a draggable divider, and the scope navigator ("Up" and a level list)
// over the view while a submodule is open. It wires the view to the processor through the view's
// hooks, keeps one window size per view mode, keeps the stack of open submodule scopes, and
// loads patch files dropped onto it. Message thread only; the processor outlives it.
class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::FileDragAndDropTarget
{
public:
    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& owner);
    ~AudioPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Clamped to 800..8192 x 100..8192; no resize when the result is the current size.
    void setWindowSizeClamped (int width, int height);
    // Where the file choosers open (see the free function of that name); a save chooser also
    // names the file after the patch.
    [[nodiscard]] juce::File chooserStartFolder (bool forSaving) const;
    // The patch's title, else its file's name, else "Untitled" (AudioPluginAudioProcessorEditorHooks.cpp).
    [[nodiscard]] juce::String currentPatchTitle() const;

    // The resizer between view and inspector, in the theme's accent colour.
    class DividerBar : public juce::StretchableLayoutResizerBar
    {
    public:
        DividerBar (juce::StretchableLayoutManager* layout, int itemIndex, juce::Colour colour);
        void paint (juce::Graphics& g) override;

    private:
        juce::Colour colour;
    };

    // One open level of the scope stack: the root patch, or a submodule opened inside the level before.
    struct ScopeEntry
    {
        Loomwork::Graph* graph = nullptr;
        Serialization::NodeDescriptorMap* nodeUiMap = nullptr;
        juce::String title;
        Loomwork::Uuid nodeId {};
        bool hasNodeId = false;
    };

    //==============================================================================
    // Observers for tests and the processor.
    [[nodiscard]] UI::GraphEditor* getGraphEditor() const noexcept { return graphEditor.get(); }
    [[nodiscard]] UI::InspectorPanel* getInspector() const noexcept { return inspector.get(); }
    [[nodiscard]] DividerBar* getDivider() const noexcept { return divider.get(); }
    [[nodiscard]] juce::TextButton& getUpButton() noexcept { return upButton; }
    [[nodiscard]] juce::ComboBox& getScopeSelector() noexcept { return scopeSelector; }
    [[nodiscard]] const std::vector<ScopeEntry>& getScopeStack() const noexcept { return scopeStack; }
    [[nodiscard]] juce::StretchableLayoutManager& getLayout() noexcept { return layout; }
    [[nodiscard]] UI::GraphViewComponent* getSecondaryView() const noexcept { return secondaryView.get(); }

    //==============================================================================
    // View modes and window sizes (AudioPluginAudioProcessorEditorViewModes.cpp).
    void applyStoredViewMode();
    void onViewModeChanged (UI::EditorViewMode mode);
    bool storeWindowSizeForMode (UI::EditorViewMode mode);
    void storeWindowSizeForCurrentMode();
    void fitEditorToFrontPanelCanvas();
    // A new front-panel item grew the canvas: the Operate window (the window itself while in
    // Operate, else its stored size) grows to show the whole canvas; it never shrinks here.
    void growOperateSizeToFrontPanel();
    void fitEditorToFrontPanelCanvasIfEnabledAsync();
    void updateMeteringMode (std::optional<bool> showActivity = std::nullopt);

    //==============================================================================
    // Scopes, navigation and undo notices (AudioPluginAudioProcessorEditorScopes.cpp).
    void resetScopesToRoot();
    void navigateToScopeLevel (int level);
    void enterSubmodule (Processors::SubmoduleProcessor& submodule);
    [[nodiscard]] std::optional<ScopePath> graphPathForGraph (const Loomwork::Graph* graph) const;
    [[nodiscard]] ScopePath currentScopePath() const;
    [[nodiscard]] std::optional<ScopeEntry> resolveScopeForPath (const ScopePath& path, juce::String* titlePath = nullptr) const;
    void submitEditToProcessor (std::unique_ptr<UI::GraphEditAction> action, Loomwork::Graph* graph);
    [[nodiscard]] UI::GraphViewComponent* secondaryViewForScope (const ScopeEntry& entry);
    void refreshScopeSelector();
    void captureNodeUiStateIfCurrent();
    void detachSubmoduleListeners();
    void resyncAfterGraphReload();
    // The processor's timer calls this while the window is open.
    void refreshFromProcessor();
    // What follows every undo or redo: the off-screen view of another scope is let go (its node
    // components listen to modules the window may show next), and a step that was skipped is
    // shown as a notice.
    void finishHistoryStep();
    void releaseSecondaryView();
    void showSkippedEditNotice();

    //==============================================================================
    // Commands and the About box (AudioPluginAudioProcessorEditorCommands.cpp).
    void handleEditorCommand (int graphAction);
    void showAboutDialog();

    //==============================================================================
    // Loading and saving (AudioPluginAudioProcessorEditorPatchFiles.cpp).
    void showLoadChooser();
    void loadPreset (const juce::File& file);
    // A patch file from the chooser or a drop: asks before it replaces a patch whose structure
    // has unsaved changes, as the preset browser does; a submodule file is inserted at once.
    void loadPatchFileAsking (const juce::File& file);
    void loadPresetRecord (const Presets::PresetRecord& record);
    std::optional<Loomwork::Uuid> insertPresetAtPosition (const Presets::PresetRecord& record, juce::Point<float> graphPosition);
    std::optional<Loomwork::Uuid> insertSubmodulePatch (const juce::String& text, const juce::File& source,
                                                        const juce::String& name, bool hasPosition, juce::Point<float> position);
    void showPatchLoadFailure (const juce::File& file, const juce::String& details);
    void showPatchLoadProblems (const juce::String& text);
    // Shows notices[next], then the rest one after the other as each is closed.
    void showNoticesInTurn (std::vector<UI::GraphDialogModel> notices, std::size_t next);
    // What the processor has to say since the last look while the window is open: the problems
    // of a load, and why a host state was refused (by a restore on any thread).
    void showProcessorNotices();
    void savePatch();
    void showSaveAsChooser();
    void showSaveSubmoduleChooser();
    void onPatchFileChosen (const juce::File& file);
    void onSubmoduleFileChosen (const juce::File& file);
    bool saveSubmoduleScopeDocument (const juce::File& file);
    bool confirmPatchSavable (const Loomwork::Graph* graph);

    //==============================================================================
    // Settings dialog (AudioPluginAudioProcessorEditorSettings.cpp).
    void showSettingsDialog();
    void previewSettingsField (const PreferenceValues& opening, const UI::GraphDialogModel& model, std::string_view key);
    void applySettingsDialogResult (const PreferenceValues& opening, bool accepted, const UI::GraphDialogModel& model);
    // Knobs, view and renderer as the processor's global settings say (the window's opening step).
    void applyGlobalSettingsToView();

private:
    // Hook installation, in the order the constructor runs them (AudioPluginAudioProcessorEditorHooks.cpp).
    void installProcessorStateHooks();
    void installVariantHooks();
    void installMidiLearnHooks();
    void installEditAndUndoHooks();
    void installSelectionHooks();
    void installScopeHooks();   // AudioPluginAudioProcessorEditorScopes.cpp
    void installPresetHooks();  // AudioPluginAudioProcessorEditorPatchFiles.cpp
    void installCommandHooks();
    void installRendererHook();
    void uninstallHooks();

    // Scopes (AudioPluginAudioProcessorEditorScopes.cpp): what a recorded edit calls back on every
    // application, the common tail of entering and leaving a scope, and the way back from open
    // scopes whose submodule was deleted (by an undo at another level, or from outside the view).
    [[nodiscard]] UI::GraphViewComponent* resolveViewForScope (const ScopePath& path, bool frontPanelEdit);
    void showCrossScopeUndoNotice (const ScopePath& path, const juce::String& actionName, UI::GraphEditApplyPhase phase);
    void showTopScope();
    // How many open scopes, from the root, still resolve from the root by their identities.
    [[nodiscard]] std::size_t reachableScopeDepth() const;
    [[nodiscard]] bool isShownScopeReachable() const;
    // Drops the open scopes that no longer resolve from the root and shows the deepest one left;
    // the title of the first scope dropped, or nothing when every open scope still resolves.
    std::optional<juce::String> leaveUnreachableScopes();
    void showLostScopeNotice (const juce::String& lostScopeTitle, const juce::String& droppedEditName);

    void configureLayout();
    void keepInspectorWidth (int totalWidth);
    void layoutScopeNavigator (juce::Rectangle<int> viewBounds);

    AudioPluginAudioProcessor& processor;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    std::unique_ptr<UI::GraphEditor> graphEditor;
    std::unique_ptr<UI::GraphViewComponent> secondaryView;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<UI::InspectorPanel> inspector;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<DividerBar> divider;
    std::vector<ScopeEntry> scopeStack;
    Serialization::NodeDescriptorMap* currentNodeUiMap = nullptr;
    std::vector<std::weak_ptr<Processors::SubmoduleProcessor>> listenedSubmodules;
    juce::TextButton upButton { "Up" };
    juce::ComboBox scopeSelector;
    bool refreshingScopeSelector = false;
    bool suppressSizeStore = true;
    std::optional<UI::EditorViewMode> pendingViewMode;
    std::uint64_t seenReloadGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};

} // namespace Quorvane::Nimbrel::Plugin
