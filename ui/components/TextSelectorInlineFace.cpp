// The text selector's face on the canvas: the entries as a combo and the display line below.

#include "ui/components/TextSelectorEditor.h"

#include "processors/control/TextSelectorProcessor.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/ImGuiUserText.h"
#include "ui/components/InlineFaceEdits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The double-click restore and a choice in the list both address the module's parameter by
    // this key.
    constexpr const char* selectorFaceValueKey = "value";
    // Metrics of the face before scaling by the zoom (held to 0.55 .. 1.75).
    constexpr float selectorFaceLabelWidth = 42.0f, selectorFaceGap = 6.0f, selectorFaceNarrowest = 60.0f;
    constexpr float selectorFaceRowHeight = 22.0f, selectorFaceLabelDrop = 3.0f, selectorFaceLowestBox = 32.0f;

    // The index may lie outside the copied texts, because the selection is read live while the
    // texts date from the last sync. With two items copied, index 2 gives "Item 3".
    std::string selectorFaceItem (const std::vector<std::string>& items, int index)
    {
        return index >= 0 && static_cast<std::size_t> (index) < items.size() ? items[static_cast<std::size_t> (index)]
                                                                              : "Item " + std::to_string (index + 1);
    }
} // namespace

bool TextSelectorEditor::drawImGuiInlineEditor (InlineEditorContext& context)
{
    // Holding the shared pointer keeps the module alive until the frame is done. If it is gone or
    // of another type, nothing is drawn and the result is still true.
    const auto shown = std::dynamic_pointer_cast<Processors::TextSelectorProcessor> (module.lock());

    if (shown == nullptr)
        return true;

    const auto x0 = context.origin.x, y0 = context.origin.y, w = context.size.x, h = context.size.y;
    const auto& io = ImGui::GetIO();

    // The right and bottom edges are excluded. When the hook reports true, the widgets are left
    // out for this frame; otherwise drawing goes on as usual.
    if (io.MousePos.x >= x0 && io.MousePos.x < x0 + w && io.MousePos.y >= y0 && io.MousePos.y < y0 + h
        && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
    {
        const char* keys[] { selectorFaceValueKey };
        if (runParameterHookInView (context.view, shown.get(), keys, 1))
            return true;
    }

    FaceTexts texts;
    {
        // Held only for the copy, so the message thread's sync never waits for the widgets to be
        // drawn.
        const std::scoped_lock lock (faceTextsLock);
        texts = faceTexts;
    }

    // A NaN would pass through std::clamp, hence the finite test. Zoom 3 is held to 1.75, making
    // the label 73.5 wide and the gap 10.5.
    const auto s = std::isfinite (context.zoom) ? std::clamp (context.zoom, 0.55f, 1.75f) : 1.0f;
    const auto labelWidth = selectorFaceLabelWidth * s, gap = selectorFaceGap * s;
    const auto labelDrop = selectorFaceLabelDrop * s;
    const auto controlX = x0 + labelWidth + gap;
    // The minimum wins over the node's width: at scale 1 and w = 100, 52 are left but the control
    // takes 60.
    const auto controlWidth = std::max (w - labelWidth - gap, selectorFaceNarrowest * s);
    // An empty copy still lists one row, "Item 1".
    const auto count = std::max (static_cast<int> (texts.items.size()), 1);
    const auto index = shown->selectedValueIndex();
    const auto current = selectorFaceItem (texts.items, index);

    ImGui::SetCursorScreenPos ({ x0, y0 + labelDrop });
    ImGui::TextDisabled ("Value");
    ImGui::SetCursorScreenPos ({ controlX, y0 });
    ImGui::SetNextItemWidth (controlWidth);

    if (ImGui::BeginCombo ("##value", imguiVisibleText (current).c_str()))
    {
        for (int i = 0; i < count; ++i)
        {
            // The row number keeps the ImGui IDs of entries with equal texts apart.
            ImGui::PushID (i);
            if (ImGui::Selectable (imguiUserLabel (selectorFaceItem (texts.items, i), "entry").c_str(), i == index))
            {
                // Held to the entries the module has now, which may have shrunk since the copy.
                const auto entries = shown->entryCount();
                // If row 4 is picked when three entries remain, 2 is stored; with none left, 0.
                setInlineInt (context, *shown, selectorFaceValueKey, std::min (i, entries > 1 ? entries - 1 : 0), true);
            }
            if (i == index)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // ImGui wants this call only when BeginCombo returned true.
        ImGui::EndCombo();
    }

    const auto boxTop = y0 + selectorFaceRowHeight * s + gap;
    ImGui::SetCursorScreenPos ({ x0, boxTop + labelDrop });
    ImGui::TextDisabled ("Text");
    ImGui::SetCursorScreenPos ({ controlX, boxTop });
    // One byte stays free for the terminator, so at most 511 are copied.
    const auto shownBytes = std::min (texts.preview.size(), sizeof (previewBuffer) - 1);
    std::memcpy (previewBuffer, texts.preview.data(), shownBytes);
    previewBuffer[shownBytes] = '\0';
    // The box fills the height that is left, but at scale 1 never less than 32.
    ImGui::InputTextMultiline ("##preview", previewBuffer, sizeof (previewBuffer),
                               { controlWidth, std::max (y0 + h - boxTop, selectorFaceLowestBox * s) },
                               ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoUndoRedo);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
