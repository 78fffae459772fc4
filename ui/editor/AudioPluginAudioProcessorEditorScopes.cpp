#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessorEditor::installScopeHooks() {}
void AudioPluginAudioProcessorEditor::resetScopesToRoot() {}
void AudioPluginAudioProcessorEditor::navigateToScopeLevel (int) {}
void AudioPluginAudioProcessorEditor::enterSubmodule (Processors::SubmoduleProcessor&) {}
std::optional<ScopePath> AudioPluginAudioProcessorEditor::graphPathForGraph (const Loomwork::Graph*) const { return std::nullopt; }
ScopePath AudioPluginAudioProcessorEditor::currentScopePath() const { return {}; }
std::optional<AudioPluginAudioProcessorEditor::ScopeEntry> AudioPluginAudioProcessorEditor::resolveScopeForPath (const ScopePath&, juce::String*) const { return std::nullopt; }
void AudioPluginAudioProcessorEditor::submitEditToProcessor (std::unique_ptr<UI::GraphEditAction>, Loomwork::Graph*) {}
UI::GraphViewComponent* AudioPluginAudioProcessorEditor::secondaryViewForScope (const ScopeEntry&) { return nullptr; }
void AudioPluginAudioProcessorEditor::refreshScopeSelector() {}
void AudioPluginAudioProcessorEditor::captureNodeUiStateIfCurrent() {}
void AudioPluginAudioProcessorEditor::detachSubmoduleListeners() {}
void AudioPluginAudioProcessorEditor::resyncAfterGraphReload() {}
void AudioPluginAudioProcessorEditor::refreshFromProcessor() {}

} // namespace Quorvane::Nimbrel::Plugin
