#include "ui/canvas/CanvasInputLatch.h"

namespace Quorvane::Nimbrel::UI
{

static_assert (CanvasInputLatch::keyCount <= IM_ARRAYSIZE (ImGuiIO::KeysDown),
               "every latched key has a place in ImGui's key table");
static_assert (CanvasInputLatch::buttonCount <= IM_ARRAYSIZE (ImGuiIO::MouseDown),
               "every latched button has a place in ImGui's button table");

void CanvasInputLatch::setModifiers (bool ctrl, bool shift, bool alt) noexcept
{
    set (modifiers, ctrlModifier, ctrl);
    set (modifiers, shiftModifier, shift);
    set (modifiers, altModifier, alt);
}

void CanvasInputLatch::releaseAll() noexcept
{
    for (auto& entry : modifiers)
        entry.fetch_and (static_cast<std::uint8_t> (~heldBit));

    for (auto& entry : buttons)
        entry.fetch_and (static_cast<std::uint8_t> (~heldBit));

    for (auto& entry : keys)
        entry.fetch_and (static_cast<std::uint8_t> (~heldBit));
}

void CanvasInputLatch::applyTo (ImGuiIO& io) noexcept
{
    for (int i = 0; i < buttonCount; ++i)
        io.MouseDown[i] = takeFrameState (buttons[static_cast<std::size_t> (i)]);

    for (int i = 0; i < keyCount; ++i)
        io.KeysDown[i] = takeFrameState (keys[static_cast<std::size_t> (i)]);
}

void CanvasInputLatch::applyModifiersTo (ImGuiIO& io) noexcept
{
    io.KeyCtrl = takeFrameState (modifiers[ctrlModifier]);
    io.KeyShift = takeFrameState (modifiers[shiftModifier]);
    io.KeyAlt = takeFrameState (modifiers[altModifier]);
    io.KeySuper = false;   // the command key is never reported
}

} // namespace Quorvane::Nimbrel::UI
