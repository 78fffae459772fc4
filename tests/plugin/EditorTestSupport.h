#pragma once

// An editor window opened on a processor, as a host opens it: through createEditorIfNeeded, so
// that the processor knows it as its active editor and its timer refreshes it.

#include "PluginTestSupport.h"
#include "GuiTestSession.h"
#include "ui/editor/AudioPluginAudioProcessorEditor.h"
#include "ui/editor/GraphEditor.h"

#include <memory>

namespace nimbrel::test
{

namespace editor = Quorvane::Nimbrel::Plugin;

class EditorTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        initialiseGuiForTests();
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    }

    void TearDown() override
    {
        closeEditor();
        processor.reset();
    }

    editor::AudioPluginAudioProcessorEditor& openEditor()
    {
        closeEditor();
        window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        return *window;
    }

    void closeEditor() { window.reset(); }

    [[nodiscard]] Quorvane::Nimbrel::UI::GraphEditor& view() const { return *window->getGraphEditor(); }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<editor::AudioPluginAudioProcessorEditor> window;
};

} // namespace nimbrel::test
