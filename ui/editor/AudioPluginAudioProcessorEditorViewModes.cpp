#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::applyStoredViewMode() {}
void AudioPluginAudioProcessorEditor::onViewModeChanged (UI::EditorViewMode) {}
bool AudioPluginAudioProcessorEditor::storeWindowSizeForMode (UI::EditorViewMode) { return false; }
void AudioPluginAudioProcessorEditor::storeWindowSizeForCurrentMode() {}
void AudioPluginAudioProcessorEditor::fitEditorToFrontPanelCanvas() {}
void AudioPluginAudioProcessorEditor::fitEditorToFrontPanelCanvasIfEnabledAsync() {}
void AudioPluginAudioProcessorEditor::updateMeteringMode (std::optional<bool>) {}

} // namespace Quorvane::Nimbrel::Plugin
