#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::handleEditorCommand (int) {}
void AudioPluginAudioProcessorEditor::showAboutDialog() {}

} // namespace Quorvane::Nimbrel::Plugin
