// The binary control math module's face on the canvas: its short name, centred.

#include "ui/components/OperationLabel.h"

#include "processors/control/BinaryControlMathProcessor.h"
#include "ui/components/KnobRules.h"

namespace Quorvane::Nimbrel::UI
{

bool OperationLabel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    auto* drawList = ImGui::GetWindowDrawList();
    const auto shown = module.lock();

    // With the draw list, the module or the theme missing, the area stays blank, yet the result is
    // true as after drawing. The lock held in shown keeps the module alive until the name is
    // drawn.
    if (drawList == nullptr || shown == nullptr || context.theme == nullptr)
        return true;

    const auto name = shown->shortName();
    const auto* begin = name.c_str();
    const auto* end = begin + name.size();
    const auto textSize = ImGui::CalcTextSize (begin, end);
    // An area 100 wide from x 10 puts text 40 wide at 10 + 50 - 20 = 40. Text wider than the area
    // overhangs both sides equally.
    drawList->AddText ({ context.origin.x + context.size.x * 0.5f - textSize.x * 0.5f,
                         context.origin.y + context.size.y * 0.5f - textSize.y * 0.5f },
                       argbToImU32 (context.theme->cNodeText.argb, 1.0f), begin, end);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
