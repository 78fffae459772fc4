#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::installProcessorStateHooks() {}
void AudioPluginAudioProcessorEditor::installVariantHooks() {}
void AudioPluginAudioProcessorEditor::installMidiLearnHooks() {}
void AudioPluginAudioProcessorEditor::installEditAndUndoHooks() {}
void AudioPluginAudioProcessorEditor::installSelectionHooks() {}
void AudioPluginAudioProcessorEditor::installCommandHooks() {}
void AudioPluginAudioProcessorEditor::applyGlobalSettingsToView() {}

} // namespace Quorvane::Nimbrel::Plugin
