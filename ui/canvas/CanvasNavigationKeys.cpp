#include "ui/canvas/CanvasNavigationKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Not Escape: held here it would reach ImGui whatever the canvas's key routing did with it (one
    // Escape would close a popup, the inspector and a combo at once); it goes with the typed keys.
    const std::array<std::pair<ImGuiKey_, int>, 5>& navigationKeyTable()
    {
        static const std::array<std::pair<ImGuiKey_, int>, 5> table {
            std::pair { ImGuiKey_UpArrow, juce::KeyPress::upKey },
            std::pair { ImGuiKey_DownArrow, juce::KeyPress::downKey },
            std::pair { ImGuiKey_LeftArrow, juce::KeyPress::leftKey },
            std::pair { ImGuiKey_RightArrow, juce::KeyPress::rightKey },
            std::pair { ImGuiKey_Delete, juce::KeyPress::deleteKey },
        };
        return table;
    }
} // namespace

void mapCanvasNavigationKeys (ImGuiIO& io) noexcept
{
    for (const auto& [key, juceKey] : navigationKeyTable())
        io.KeyMap[key] = static_cast<int> (key);
}

void forwardCanvasNavigationKeys (CanvasInputLatch& latch)
{
    for (const auto& [key, juceKey] : navigationKeyTable())
    {
        if (juce::KeyPress::isKeyCurrentlyDown (juceKey))
            latch.pressKey (static_cast<int> (key));
        else
            latch.releaseKey (static_cast<int> (key));
    }
}

} // namespace Quorvane::Nimbrel::UI
