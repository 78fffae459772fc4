#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::installPresetHooks() {}
void AudioPluginAudioProcessorEditor::filesDropped (const juce::StringArray&, int, int) {}
void AudioPluginAudioProcessorEditor::showLoadChooser() {}
void AudioPluginAudioProcessorEditor::loadPreset (const juce::File&) {}
void AudioPluginAudioProcessorEditor::loadPresetRecord (const Presets::PresetRecord&) {}
std::optional<Loomwork::Uuid> AudioPluginAudioProcessorEditor::insertPresetAtPosition (const Presets::PresetRecord&, juce::Point<float>) { return std::nullopt; }
std::optional<Loomwork::Uuid> AudioPluginAudioProcessorEditor::insertSubmodulePatch (const juce::String&, const juce::File&, const juce::String&, bool, juce::Point<float>) { return std::nullopt; }
void AudioPluginAudioProcessorEditor::showPatchLoadFailure (const juce::File&, const juce::String&) {}
void AudioPluginAudioProcessorEditor::showPatchLoadProblems (const juce::String&) {}
void AudioPluginAudioProcessorEditor::savePatch() {}
void AudioPluginAudioProcessorEditor::showSaveAsChooser() {}
void AudioPluginAudioProcessorEditor::showSaveSubmoduleChooser() {}
void AudioPluginAudioProcessorEditor::onPatchFileChosen (const juce::File&) {}
void AudioPluginAudioProcessorEditor::onSubmoduleFileChosen (const juce::File&) {}
bool AudioPluginAudioProcessorEditor::saveSubmoduleScopeDocument (const juce::File&) { return false; }
bool AudioPluginAudioProcessorEditor::confirmPatchSavable (const Loomwork::Graph*) { return true; }

} // namespace Quorvane::Nimbrel::Plugin
