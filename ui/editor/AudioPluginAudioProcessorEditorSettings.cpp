#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::showSettingsDialog() {}
void AudioPluginAudioProcessorEditor::previewSettingsField (const PreferenceValues&, const UI::GraphDialogModel&, std::string_view) {}
void AudioPluginAudioProcessorEditor::applySettingsDialogResult (const PreferenceValues&, bool, const UI::GraphDialogModel&) {}

} // namespace Quorvane::Nimbrel::Plugin
