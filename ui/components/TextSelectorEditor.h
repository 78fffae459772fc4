#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }
namespace Quorvane::Nimbrel::Processors { class TextSelectorProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The text selector's inline editor: a drop-down list of the module's entries for choosing the
// selection and, below it, a read-only box with the module's display line. It polls the module
// 20 times a second and touches its components only for what changed, so edits made elsewhere
// (inspector, front panel, automation, loading) show without any notice from the module; the graph
// view's refresh does the same. A choice is one undoable edit; a double click anywhere restores
// the stored selection. It watches the module without owning it. Message thread only.
class TextSelectorEditor final : public juce::Component,
                                 public NativeEditorRefreshTarget,
                                 private juce::ComboBox::Listener,
                                 public IInlineNodeEditor,
                                 private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 50;
    static constexpr int margin = 8;
    static constexpr int listHeight = 26;

    TextSelectorEditor (Processors::TextSelectorProcessor& module, const GraphViewTheme& theme);
    ~TextSelectorEditor() override;

    static constexpr std::size_t previewBytes = 511;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void refresh() override { syncFromProcessor (false); }
    // The immediate-mode face belongs to the canvas; until it has one the canvas collapses the node.
    bool drawImGuiInlineEditor (InlineEditorContext&) override { return false; }

    // Entry `index`'s list text: its own, or "Item " and its 1-based position when it has none.
    [[nodiscard]] static std::string itemText (const Processors::TextSelectorProcessor& module, int index);
    // The display line as a fixed buffer of the canvas shows it: at most `previewBytes` bytes,
    // cut before a character that would not fit whole.
    [[nodiscard]] static std::string previewText (std::string_view displayLine);

    // Reads the module and updates the list and the box; `force` rebuilds the list regardless.
    void syncFromProcessor (bool force);

    [[nodiscard]] juce::ComboBox& list() noexcept { return choices; }
    [[nodiscard]] juce::TextEditor& displayBox() noexcept { return display; }
    [[nodiscard]] int listRebuilds() const noexcept { return rebuilds; }

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    void timerCallback() override;

    std::weak_ptr<Loomwork::NodeProcessor> module;
    GraphViewTheme theme;
    juce::ComboBox choices;
    juce::TextEditor display;
    bool updating = false;
    int cachedCount = -1;
    int cachedSelection = -1;
    std::vector<std::string> cachedTexts;
    std::string cachedDisplay;
    int rebuilds = 0;
};

} // namespace Quorvane::Nimbrel::UI
