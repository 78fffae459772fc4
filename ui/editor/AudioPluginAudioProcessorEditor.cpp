#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/components/InspectorPanel.h"
#include "ui/editor/GraphEditor.h"
#include "ui/editor/EditorWindowSizes.h"
#include "ui/editor/PatchFileDialogs.h"
#include "ui/editor/ProcessorGraphEdits.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    constexpr int viewMinimumWidth = 200;
    constexpr int dividerWidth = 3;
    constexpr int inspectorMinimumWidth = 180;
    constexpr int inspectorMaximumWidth = 400;

    const juce::Rectangle<int> upButtonArea { 12, 8, 54, 24 };
    const juce::Rectangle<int> scopeSelectorArea { 72, 8, 220, 24 };

    // The view draws its own "Menu" button in its top-left corner; the navigator sits just right
    // of it, so that the menu stays within reach while a submodule is open.
    int scopeNavigatorOffset() noexcept
    {
        return juce::roundToInt (UI::GraphViewComponent::getMenuButtonBounds().getRight());
    }
} // namespace

//==============================================================================
AudioPluginAudioProcessorEditor::DividerBar::DividerBar (juce::StretchableLayoutManager* layoutToUse, int itemIndex,
                                                         juce::Colour barColour)
    : juce::StretchableLayoutResizerBar (layoutToUse, itemIndex, true), colour (barColour)
{
    setOpaque (true);
}

void AudioPluginAudioProcessorEditor::DividerBar::paint (juce::Graphics& g)
{
    g.fillAll (colour);
}

//==============================================================================
AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    graphEditor = std::make_unique<UI::GraphEditor> (&processor.getGraph());
    const auto& theme = graphEditor->getTheme();
    inspector = std::make_unique<UI::InspectorPanel> (theme);
    divider = std::make_unique<DividerBar> (&layout, 1, juce::Colour (theme.cPanelAccent.argb));

    installGraphEditRecording (processor);
    installProcessorStateHooks();
    installVariantHooks();
    installMidiLearnHooks();
    installEditAndUndoHooks();
    installSelectionHooks();

    scopeStack.push_back ({ &processor.getGraph(), &processor.getNodeDescriptors(), rootScopeTitle, {}, false });
    currentNodeUiMap = &processor.getNodeDescriptors();

    installScopeHooks();
    upButton.onClick = [this]
    {
        if (scopeStack.size() > 1)
            navigateToScopeLevel (static_cast<int> (scopeStack.size()) - 2);
    };
    scopeSelector.onChange = [this]
    {
        if (! refreshingScopeSelector && scopeSelector.getSelectedId() > 0)
            navigateToScopeLevel (scopeSelector.getSelectedId() - 1);
    };
    addChildComponent (upButton);
    addChildComponent (scopeSelector);
    refreshScopeSelector();

    installPresetHooks();
    applyGlobalSettingsToView();

    graphEditor->setBadgesShown (processor.isShowingBadges());
    graphEditor->rebuildNodeComponents (processor.getNodeDescriptors());
    seenReloadGeneration = processor.getPatchLoadRevision();

    installCommandHooks();

    addAndMakeVisible (*graphEditor);
    addAndMakeVisible (*divider);
    addAndMakeVisible (*inspector);
    divider->setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);

    installRendererHook();
    configureLayout();

    setResizable (true, true);
    setResizeLimits (minimumEditorWidth, minimumEditorHeight, maximumEditorSide, maximumEditorSide);

    applyStoredViewMode();
    updateMeteringMode();

    suppressSizeStore = false;
    if (pendingViewMode.has_value())
        storeWindowSizeForMode (*pendingViewMode);

    if (auto problems = processor.takePendingLoadReport(); problems.trim().isNotEmpty())
    {
        juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis, problems]
        {
            if (safeThis != nullptr)
                safeThis->showPatchLoadProblems (problems);
        });
    }

    // Said once: a host state that could not be restored (each refusal), and a settings file that
    // could not be used or a setting of the wrong kind (once per instance). One dialog after the
    // other, since a dialog shown replaces the one before.
    std::vector<UI::GraphDialogModel> onceNotices;
    if (auto refused = processor.takeRefusedHostStateNotice(); refused.trim().isNotEmpty())
        onceNotices.push_back (refusedHostStateDialog (refused));
    if (auto problem = processor.takeSettingsReadProblemNotice(); problem.trim().isNotEmpty())
        onceNotices.push_back (settingsReadProblemDialog (problem));
    if (! onceNotices.empty())
    {
        juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis, notices = std::move (onceNotices)]
        {
            if (safeThis != nullptr)
                safeThis->showNoticesInTurn (notices, 0);
        });
    }
}

void AudioPluginAudioProcessorEditor::showNoticesInTurn (std::vector<UI::GraphDialogModel> notices, std::size_t next)
{
    if (graphEditor == nullptr || next >= notices.size())
        return;

    auto shown = notices[next];
    graphEditor->showGraphDialog (std::move (shown),
                                  [safeThis = juce::Component::SafePointer<AudioPluginAudioProcessorEditor> (this),
                                   notices = std::move (notices), next] (bool, const UI::GraphDialogModel&) mutable
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->showNoticesInTurn (std::move (notices), next + 1);
                                  });
}

void AudioPluginAudioProcessorEditor::showProcessorNotices()
{
    // One after the other: a dialog shown replaces the one before.
    std::vector<UI::GraphDialogModel> notices;
    if (auto problems = patchLoadProblemsDialog (processor.takePendingLoadReport()); problems.has_value())
        notices.push_back (std::move (*problems));
    if (auto refused = processor.takeRefusedHostStateNotice(); refused.trim().isNotEmpty())
        notices.push_back (refusedHostStateDialog (refused));
    showNoticesInTurn (std::move (notices), 0);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    // A drag still in progress, a front-panel widget or item still held on the canvas, and a knob
    // turn of the canvas still pending, are recorded while the hooks that record them are installed.
    // The canvas's frames stop before all of it: what follows takes the model lock, which a frame
    // holds while it builds, and the display's lock (components going ask whether they show),
    // which a frame holds while it makes its context current. Only a frame already drawing is
    // waited for, once.
    if (graphEditor != nullptr)
    {
        graphEditor->stopCanvasFramesForClose();
        graphEditor->endNativeEditorGestures();
        graphEditor->finishCanvasFrontPanelGestures();
        graphEditor->commitPendingCanvasEdit();
    }

    const auto wasSuppressed = std::exchange (suppressSizeStore, false);
    storeWindowSizeForCurrentMode();
    suppressSizeStore = wasSuppressed;

    processor.setMeteringMode (std::uint8_t { 0 });
    processor.getMidiLearn().cancel();
    if (seenReloadGeneration == processor.getPatchLoadRevision())
        captureNodeUiStateIfCurrent();
    detachSubmoduleListeners();
    uninstallHooks();

    // Children go before what they point into: the navigator, the stacks, the divider (which
    // points at the layout), the inspector (which may point at node components), the choosers
    // and views.
    removeAllChildren();
    scopeStack.clear();
    divider.reset();
    inspector.reset();
    fileChooser.reset();
    secondaryView.reset();
    graphEditor.reset();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AudioPluginAudioProcessorEditor::configureLayout()
{
    layout.setItemLayout (0, viewMinimumWidth, -1.0, -1.0);
    layout.setItemLayout (1, dividerWidth, dividerWidth, dividerWidth);
    layout.setItemLayout (2, inspectorMinimumWidth, inspectorMaximumWidth, graphEditor->getTheme().inspectorWidth);
}

void AudioPluginAudioProcessorEditor::keepInspectorWidth (int totalWidth)
{
    // The layout manager shares space in proportion to the preferred sizes, which would widen the
    // inspector with the window. The inspector keeps the width it has (the theme's at first, then
    // wherever the divider was dragged) and the view takes the rest.
    const auto laidOut = layout.getItemCurrentAbsoluteSize (2);
    const auto inspectorWidth = juce::jlimit (inspectorMinimumWidth, inspectorMaximumWidth,
                                              laidOut > 0 ? laidOut : graphEditor->getTheme().inspectorWidth);
    layout.setItemLayout (0, viewMinimumWidth, -1.0, juce::jmax (viewMinimumWidth, totalWidth - dividerWidth - inspectorWidth));
    layout.setItemLayout (2, inspectorMinimumWidth, inspectorMaximumWidth, inspectorWidth);
}

void AudioPluginAudioProcessorEditor::resized()
{
    if (graphEditor == nullptr)
        return;

    const auto bounds = getLocalBounds();
    if (graphEditor->isGpuRendererActive())
    {
        graphEditor->setBounds (bounds);
    }
    else
    {
        keepInspectorWidth (bounds.getWidth());
        juce::Component* items[] { graphEditor.get(), divider.get(), inspector.get() };
        layout.layOutComponents (items, 3, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                 false, true);
    }

    layoutScopeNavigator (graphEditor->getBounds());
    storeWindowSizeForCurrentMode();
}

void AudioPluginAudioProcessorEditor::layoutScopeNavigator (juce::Rectangle<int> viewBounds)
{
    const auto shown = scopeStack.size() > 1 && graphEditor != nullptr && ! graphEditor->isGpuRendererActive();
    upButton.setVisible (shown);
    scopeSelector.setVisible (shown);
    if (! shown)
        return;

    const auto origin = viewBounds.getPosition() + juce::Point<int> (scopeNavigatorOffset(), 0);
    upButton.setBounds (upButtonArea + origin);
    scopeSelector.setBounds (scopeSelectorArea + origin);
    upButton.toFront (false);
    scopeSelector.toFront (false);
}

void AudioPluginAudioProcessorEditor::setWindowSizeClamped (int width, int height)
{
    const auto size = clampEditorWindowSize ({ width, height });
    if (size.width != getWidth() || size.height != getHeight())
        setSize (size.width, size.height);
}

bool AudioPluginAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && isPatchFilePath (files[0]);
}

juce::File AudioPluginAudioProcessorEditor::chooserStartFolder (bool forSaving) const
{
    return Plugin::chooserStartFolder (juce::String (processor.getGlobalSettings().customFolderLocation),
                                       processor.getLastPatchFolder(), forSaving);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installRendererHook()
{
    graphEditor->hooks.onRendererChanged = [this]
    {
        const auto componentRenderer = graphEditor != nullptr && ! graphEditor->isGpuRendererActive();
        inspector->setVisible (componentRenderer);
        divider->setVisible (componentRenderer);
        resized();
    };
    graphEditor->hooks.onRendererChanged();
}

void AudioPluginAudioProcessorEditor::uninstallHooks()
{
    processor.setPendingEditCommitter (nullptr);
    if (graphEditor == nullptr)
        return;

    processor.getDocumentReaderLocks().remove (graphEditor->modelLock);

    // Every hook captures this window; the view may outlive nothing here, but a posted call of
    // the view must not reach a window being destroyed. A canvas frame may still be drawing: it
    // holds the model lock while it asks the view anything, so the hooks go under that lock.
    const juce::ScopedLock lock (graphEditor->modelLock);
    graphEditor->hooks = {};
    graphEditor->actionHook = nullptr;
    graphEditor->actionTickedHook = nullptr;
    graphEditor->actionEnabledHook = nullptr;
    graphEditor->actionStatusTextHook = nullptr;
    graphEditor->moduleTypeFilterHook = nullptr;
    if (inspector != nullptr)
        inspector->parameterEditHook = nullptr;
}

} // namespace Quorvane::Nimbrel::Plugin
