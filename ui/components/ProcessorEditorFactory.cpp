#include "ui/components/ProcessorEditorFactory.h"

#include "engine/NodeProcessor.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/MacroKnobProcessorBase.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/PdPatchPanel.h"
#include "ui/components/SubmodulePanel.h"

#include <array>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using PanelMaker = juce::Component* (*) (Loomwork::NodeProcessor&, const GraphViewTheme&);

    template <typename Module>
    bool isModule (const Loomwork::NodeProcessor& processor)
    {
        return dynamic_cast<const Module*> (&processor) != nullptr;
    }

    // Panels of the Pd patch, curve control and submodule modules.
    juce::Component* makePdPatchPanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        // The panel embeds the module's own editor, which the module can only make once told how.
        Processors::PdPatchProcessor::setEditorMaker (&PdPatchEditor::create);
        return new PdPatchPanel (dynamic_cast<Processors::PdPatchProcessor*> (&processor), theme);
    }

    juce::Component* makeCurveControlPanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        return new CurveControlPanel (dynamic_cast<Processors::CurveControlProcessor*> (&processor), theme);
    }

    juce::Component* makeSubmodulePanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        return new SubmodulePanel (dynamic_cast<Processors::SubmoduleProcessor*> (&processor), theme);
    }

    // One row of the table: which modules it takes, the panel it builds (null while this build has
    // no such panel), the size limits it gives a panel with limits of its own (0: none) and
    // whether the panel paints every pixel.
    struct EditorRow
    {
        ProcessorEditorRow row;
        bool (*matches) (const Loomwork::NodeProcessor&);
        PanelMaker makePanel;
        int minimumWidth, minimumHeight, maximumWidth, maximumHeight;
        bool opaque;
    };

    constexpr std::array editorRows {
        EditorRow { ProcessorEditorRow::audioInput, &isModule<Processors::AudioInNodeProcessor>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::audioOutput, &isModule<Processors::AudioOutNodeProcessor>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::pdPatch, &isModule<Processors::PdPatchProcessor>, &makePdPatchPanel, 420, 320, 1200, 1000, false },
        EditorRow { ProcessorEditorRow::knob, &isModule<Processors::KnobProcessor>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::switchKnob, &isModule<Processors::SwitchKnobProcessor>, nullptr, 0, 0, 0, 0, true },
        EditorRow { ProcessorEditorRow::macroKnob, &isModule<Processors::MacroKnobProcessorBase>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::curveControl, &isModule<Processors::CurveControlProcessor>, &makeCurveControlPanel, 320, 220, 1400, 1000, true },
        EditorRow { ProcessorEditorRow::binaryControlMath, &isModule<Processors::BinaryControlMathProcessor>, nullptr, 0, 0, 0, 0, true },
        EditorRow { ProcessorEditorRow::tempoSelector, &isModule<Processors::TempoSelectorProcessor>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::textSelector, &isModule<Processors::TextSelectorProcessor>, nullptr, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::submodule, &isModule<Processors::SubmoduleProcessor>, &makeSubmodulePanel, 0, 0, 0, 0, false },
    };

    const EditorRow* findRow (const Loomwork::NodeProcessor& processor)
    {
        for (const auto& row : editorRows)
            if (row.matches (processor))
                return &row;
        return nullptr;
    }
} // namespace

ProcessorEditorRow findProcessorEditorRow (const Loomwork::NodeProcessor& processor)
{
    const auto* row = findRow (processor);
    return row != nullptr ? row->row : ProcessorEditorRow::moduleOwnEditor;
}

juce::Component* createProcessorEditor (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
{
    const auto* row = findRow (processor);
    if (row == nullptr || row->makePanel == nullptr)
        return processor.createEditor (theme);

    auto* panel = row->makePanel (processor, theme);
    if (panel == nullptr)
        return nullptr;
    if (auto* limited = dynamic_cast<ConstrainedComponent*> (panel); limited != nullptr && row->minimumWidth > 0)
        limited->getConstrainer().setSizeLimits (row->minimumWidth, row->minimumHeight, row->maximumWidth, row->maximumHeight);
    if (row->opaque)
        panel->setOpaque (true);
    return panel;
}

} // namespace Quorvane::Nimbrel::UI
