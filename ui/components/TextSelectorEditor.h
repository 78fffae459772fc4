#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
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
// the stored selection. It watches the module without owning it. Message thread, but for the
// inline face.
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
    // The canvas's face: the entries as a combo and the display line in a read-only box. A choice
    // is one undo step through the canvas; a double click restores the stored selection. The texts
    // come from the copy the message thread's sync leaves, never from the module's own strings.
    // Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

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
    void publishFaceTexts();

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

    // What the inline face shows, copied by each sync that found a change (message thread) and
    // copied out by the face (render thread) under the lock: the entries' list texts and the
    // display line as the preview box holds it.
    struct FaceTexts
    {
        std::vector<std::string> items;
        std::string preview;
    };
    std::mutex faceTextsLock;
    FaceTexts faceTexts;
    char previewBuffer[previewBytes + 1] {};   // render thread only
};

} // namespace Quorvane::Nimbrel::UI
