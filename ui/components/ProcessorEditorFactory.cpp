/*
 * Chooses and builds the component that shows a module's controls, using a constant table that
 * pairs a runtime class test with a panel maker. Both public functions search through findRow, so
 * the row reported for a module is also the one its editor is built from. createProcessorEditor
 * then applies the row's size limits and opacity to the new panel. A module that matches no row
 * gets the editor it creates itself.
 */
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
#include "ui/components/AudioIoChannelSelectorEditor.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/PdPatchPanel.h"
#include "ui/components/SubmodulePanel.h"
#include "ui/components/MacroSliderPanel.h"
#include "ui/components/OperationLabel.h"
#include "ui/components/ParameterSliderPanel.h"
#include "ui/components/SwitchKnobPanel.h"
#include "ui/components/TempoSelectorPanel.h"
#include "ui/components/TextSelectorEditor.h"

#include <array>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using PanelMaker = juce::Component* (*) (Loomwork::NodeProcessor&, const GraphViewTheme&);

    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so this works
    // as a test on any processor. Derived classes pass too, which is why the order of the table
    // matters.
    template <typename Module>
    bool isModule (const Loomwork::NodeProcessor& processor)
    {
        return dynamic_cast<const Module*> (&processor) != nullptr;
    }

    // The module panels.
    juce::Component* makePdPatchPanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        // The panel embeds the module's own editor, which the module can only make once told how.
        Processors::PdPatchProcessor::setEditorMaker (&PdPatchEditor::create);
        // Reached through the table, the cast cannot give null, since the row's own test was for
        // this same class. A direct call with another module would hand the panel a null pointer.
        return new PdPatchPanel (dynamic_cast<Processors::PdPatchProcessor*> (&processor), theme);
    }

    // Separate from makeModulePanel because this panel is given a pointer to its module, not a
    // reference.
    juce::Component* makeCurveControlPanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        return new CurveControlPanel (dynamic_cast<Processors::CurveControlProcessor*> (&processor), theme);
    }

    juce::Component* makeSubmodulePanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        // Another panel built from a pointer; the row's class test is what keeps it from being
        // null.
        return new SubmodulePanel (dynamic_cast<Processors::SubmoduleProcessor*> (&processor), theme);
    }

    // The direction is a template argument, not a parameter, so that each instance has the plain
    // PanelMaker signature and fits the table.
    template <AudioIoChannelSelectorEditor::Direction direction>
    juce::Component* makeChannelSelector (Loomwork::NodeProcessor& processor, const GraphViewTheme&)
    {
        // A reference cast throws std::bad_cast on a mismatch, so this must run only for a
        // processor that has passed the row's test.
        auto& module = dynamic_cast<Processors::AudioIoNodeProcessor&> (processor);
        // The callbacks hold a reference to the module and query it when called, so the module
        // must outlive the editor. Channel index 0 reaches the editor as 1, and a chosen number
        // goes to selectChannel as it comes.
        return new AudioIoChannelSelectorEditor (
            direction, [&module] { return module.getChannelIndex() + 1; }, [&module] { return module.getHostChannelCount(); },
            [&module] (int channel) { module.selectChannel (channel); }, module.channelLayoutChanged);
    }

    // Serves the panels whose constructor takes a module reference and the theme. Module should be
    // the class the row tests for, or a base of it, because the cast throws on a mismatch.
    template <typename Panel, typename Module>
    juce::Component* makeModulePanel (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme)
    {
        return new Panel (dynamic_cast<Module&> (processor), theme);
    }

    // One row of the table: which modules it takes, the panel it builds, the size limits it gives
    // a panel with limits of its own (0: none) and whether the panel paints every pixel.
    struct EditorRow
    {
        ProcessorEditorRow row;
        bool (*matches) (const Loomwork::NodeProcessor&);
        PanelMaker makePanel;
        // The minimum width switches all four limits: at 0 the other three are not looked at.
        int minimumWidth, minimumHeight, maximumWidth, maximumHeight;
        // JUCE skips painting what lies behind an opaque component, so true on a panel that leaves
        // gaps would show stale pixels there.
        bool opaque;
    };

    // The position in this array decides the search, not the enum's values. A row for a derived
    // class must stand above the row of its base, or the base's panel would be chosen. The array's
    // size is deduced from the rows.
    constexpr std::array editorRows {
        EditorRow { ProcessorEditorRow::audioInput, &isModule<Processors::AudioInNodeProcessor>, &makeChannelSelector<AudioIoChannelSelectorEditor::Direction::input>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::audioOutput, &isModule<Processors::AudioOutNodeProcessor>, &makeChannelSelector<AudioIoChannelSelectorEditor::Direction::output>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::pdPatch, &isModule<Processors::PdPatchProcessor>, &makePdPatchPanel, 420, 320, 1200, 1000, false },
        EditorRow { ProcessorEditorRow::knob, &isModule<Processors::KnobProcessor>, &makeModulePanel<ParameterSliderPanel, Processors::KnobProcessor>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::switchKnob, &isModule<Processors::SwitchKnobProcessor>, &makeModulePanel<SwitchKnobPanel, Processors::SwitchKnobProcessor>, 0, 0, 0, 0, true },
        EditorRow { ProcessorEditorRow::macroKnob, &isModule<Processors::MacroKnobProcessorBase>, &makeModulePanel<MacroSliderPanel, Processors::MacroKnobProcessorBase>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::curveControl, &isModule<Processors::CurveControlProcessor>, &makeCurveControlPanel, 320, 220, 1400, 1000, true },
        EditorRow { ProcessorEditorRow::binaryControlMath, &isModule<Processors::BinaryControlMathProcessor>, &makeModulePanel<OperationLabel, Processors::BinaryControlMathProcessor>, 0, 0, 0, 0, true },
        EditorRow { ProcessorEditorRow::tempoSelector, &isModule<Processors::TempoSelectorProcessor>, &makeModulePanel<TempoSelectorPanel, Processors::TempoSelectorProcessor>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::textSelector, &isModule<Processors::TextSelectorProcessor>, &makeModulePanel<TextSelectorEditor, Processors::TextSelectorProcessor>, 0, 0, 0, 0, false },
        EditorRow { ProcessorEditorRow::submodule, &isModule<Processors::SubmoduleProcessor>, &makeSubmodulePanel, 0, 0, 0, 0, false },
    };

    // The pointer refers to the constant table, so it stays valid and must not be deleted; null
    // means no row took the module.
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
    // Folds two cases into one null: no row matched, or the matching row has no maker.
    const auto makePanel = row != nullptr ? row->makePanel : nullptr;
    if (makePanel == nullptr)
        return processor.createEditor (theme);

    auto* panel = makePanel (processor, theme);
    if (panel == nullptr)
        return nullptr;
    // A maker was found, so row cannot be null here. Limits need both a panel with a constrainer
    // and a row with a width above 0; the curve panel's row, for example, asks for 320 x 220 up to
    // 1400 x 1000.
    if (auto* limited = dynamic_cast<ConstrainedComponent*> (panel); limited != nullptr && row->minimumWidth > 0)
        limited->getConstrainer().setSizeLimits (row->minimumWidth, row->minimumHeight, row->maximumWidth, row->maximumHeight);
    // Opacity is only ever switched on, so a row with false leaves whatever the panel set for
    // itself.
    if (row->opaque)
        panel->setOpaque (true);
    return panel;
}

} // namespace Quorvane::Nimbrel::UI
