#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/EditorWindowSizes.h"
#include "ui/editor/GraphEditor.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    bool viewModesHaveVisibleFrontPanelItem (const Serialization::PatchDocument& document)
    {
        const auto& items = document.frontPanel.items;
        return std::any_of (items.begin(), items.end(), [] (const auto& item) { return item.visible; });
    }

    // The mode the window opens in for what the host state stored. The front-panel modes need
    // something to show; a value no mode has (a damaged or foreign state) opens as a fresh
    // window would.
    UI::EditorViewMode viewModesOpeningMode (std::int32_t stored, bool anyVisibleItem)
    {
        using UI::EditorViewMode;
        const auto fresh = anyVisibleItem ? EditorViewMode::operate : EditorViewMode::editGraph;

        switch (stored)
        {
            case static_cast<std::int32_t> (EditorViewMode::editGraph): return EditorViewMode::editGraph;
            case static_cast<std::int32_t> (EditorViewMode::presetBrowser): return EditorViewMode::presetBrowser;
            case static_cast<std::int32_t> (EditorViewMode::operate):
            case static_cast<std::int32_t> (EditorViewMode::layout):
                return anyVisibleItem ? static_cast<EditorViewMode> (stored) : EditorViewMode::editGraph;
            default: return fresh;
        }
    }

    // The window follows the canvas size only where the canvas is what it shows, and only when
    // the user asked for it.
    bool viewModesAutoFitApplies (const UI::GraphEditor* view, AudioPluginAudioProcessor& processor)
    {
        return view != nullptr && view->isFrontPanelMode() && processor.getGlobalSettings().autoFitFrontPanelEditor
            && viewModesHaveVisibleFrontPanelItem (processor.getPatchDocument());
    }

    EditorWindowSize viewModesStoredSize (const EditorLayout& layout, UI::EditorViewMode mode)
    {
        const auto& size = layout.editorWindowSizes[static_cast<std::size_t> (editorSizeSlot (mode))];
        return { size.width, size.height };
    }
} // namespace

//==============================================================================
void AudioPluginAudioProcessorEditor::applyStoredViewMode()
{
    if (graphEditor == nullptr)
        return;

    UI::EditorViewMode mode {};
    {
        const juce::ScopedValueSetter<bool> noSizeStore (suppressSizeStore, true);
        const auto layout = processor.copyEditorLayout();
        const auto anyVisibleItem = viewModesHaveVisibleFrontPanelItem (processor.getPatchDocument());

        // The size follows the mode asked for, not the view's mode after the call: off the
        // framework's message thread (a host may build the window before it hands the plug-in
        // its run loop) the view switches later, and the window must not open at another
        // mode's size meanwhile.
        mode = viewModesOpeningMode (layout.editorViewMode, anyVisibleItem);
        if (mode == UI::EditorViewMode::presetBrowser && ! graphEditor->isGpuRendererActive())
            mode = UI::EditorViewMode::editGraph;
        graphEditor->setFrontPanelViewMode (mode);
        graphEditor->setModuleDockVisible (layout.moduleBrowserDockVisible);
        pendingViewMode = mode;

        if (const auto stored = viewModesStoredSize (layout, mode); stored.isSet())
        {
            setWindowSizeClamped (stored.width, stored.height);
        }
        else if (mode == UI::EditorViewMode::presetBrowser)
        {
            setWindowSizeClamped (presetBrowserWindowSize.width, presetBrowserWindowSize.height);
        }
        else
        {
            // A damaged last size must not leave the window without one.
            EditorWindowSize last { layout.preferencesEditorWidth, layout.preferencesEditorHeight };
            if (! last.isSet())
                last = { EditorLayout {}.preferencesEditorWidth, EditorLayout {}.preferencesEditorHeight };
            setWindowSizeClamped (last.width, last.height);

            if (viewModesAutoFitApplies (graphEditor.get(), processor))
                fitEditorToFrontPanelCanvas();
        }
    }
    storeWindowSizeForMode (mode);
}

void AudioPluginAudioProcessorEditor::onViewModeChanged (UI::EditorViewMode mode)
{
    if (suppressSizeStore)
    {
        pendingViewMode = mode;
        updateMeteringMode();
        return;
    }

    // The size the window had belongs to the mode being left.
    bool sizesChanged = false;
    if (pendingViewMode.has_value() && *pendingViewMode != mode)
        sizesChanged = storeWindowSizeForMode (*pendingViewMode);

    pendingViewMode = mode;
    EditorLayout layout;
    const auto modeChanged = processor.updateEditorLayout ([mode, &layout] (EditorLayout& stored)
    {
        stored.editorViewMode = static_cast<std::int32_t> (mode);
        layout = stored;
    });

    {
        const juce::ScopedValueSetter<bool> noSizeStore (suppressSizeStore, true);
        if (const auto stored = viewModesStoredSize (layout, mode); stored.isSet())
        {
            setWindowSizeClamped (stored.width, stored.height);
        }
        else if (mode == UI::EditorViewMode::presetBrowser)
        {
            const auto grown = presetBrowserSizeFrom ({ getWidth(), getHeight() });
            setWindowSizeClamped (grown.width, grown.height);
        }
        else if (viewModesAutoFitApplies (graphEditor.get(), processor))
        {
            fitEditorToFrontPanelCanvas();
        }
    }

    sizesChanged = storeWindowSizeForMode (mode) || sizesChanged;
    updateMeteringMode();

    if (modeChanged || sizesChanged)
        processor.markEditorLayoutChanged();
}

bool AudioPluginAudioProcessorEditor::storeWindowSizeForMode (UI::EditorViewMode mode)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return false;
    return processor.storeEditorWindowSize (editorSizeSlot (mode), { getWidth(), getHeight() });
}

void AudioPluginAudioProcessorEditor::storeWindowSizeForCurrentMode()
{
    if (suppressSizeStore || graphEditor == nullptr)
        return;

    if (! pendingViewMode.has_value())
        pendingViewMode = graphEditor->getViewMode();
    storeWindowSizeForMode (*pendingViewMode);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::fitEditorToFrontPanelCanvas()
{
    const auto& canvas = processor.getPatchDocument().frontPanel.canvas;
    const auto fitted = frontPanelFitSize (canvas.width, canvas.height);
    setWindowSizeClamped (fitted.width, fitted.height);
}

void AudioPluginAudioProcessorEditor::growOperateSizeToFrontPanel()
{
    if (graphEditor == nullptr)
        return;

    const auto& canvas = processor.getPatchDocument().frontPanel.canvas;
    const auto fitted = clampEditorWindowSize (frontPanelFitSize (canvas.width, canvas.height));
    if (graphEditor->getViewMode() == UI::EditorViewMode::operate)
    {
        // Resizing stores the size as Operate's.
        setWindowSizeClamped (std::max (getWidth(), fitted.width), std::max (getHeight(), fitted.height));
        return;
    }

    // A window that never had an Operate size of its own opens at the last size or fitted to the
    // panel: nothing is stored for it here.
    const auto slot = editorSizeSlot (UI::EditorViewMode::operate);
    const auto stored = viewModesStoredSize (processor.copyEditorLayout(), UI::EditorViewMode::operate);
    if (stored.isSet() && (stored.width < fitted.width || stored.height < fitted.height))
        if (processor.growEditorWindowSize (slot, { std::max (stored.width, fitted.width), std::max (stored.height, fitted.height) }))
            processor.markHostStateDirty();
}

void AudioPluginAudioProcessorEditor::fitEditorToFrontPanelCanvasIfEnabledAsync()
{
    if (! viewModesAutoFitApplies (graphEditor.get(), processor))
        return;

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<AudioPluginAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->fitEditorToFrontPanelCanvas();
    });
}

void AudioPluginAudioProcessorEditor::updateMeteringMode (std::optional<bool> showActivity)
{
    if (graphEditor == nullptr)
    {
        processor.setMeteringMode (std::uint8_t { 0 });
        return;
    }

    const auto activity = showActivity.value_or (processor.getGlobalSettings().showCableActivity);
    const auto mode = meteringModeFor (graphEditor->getViewMode(), activity, graphEditor->getFrontPanel());
    processor.setMeteringMode (static_cast<std::uint8_t> (mode));
}

} // namespace Quorvane::Nimbrel::Plugin
