#include "ui/canvas/CanvasInputLatch.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr std::uint8_t latchHeldBit = 1, latchOnePress = 2, latchPressCountBits = 0xfe;
} // namespace

static_assert (CanvasInputLatch::keyCount <= IM_ARRAYSIZE (ImGuiIO::KeysDown),
               "every latched key has a place in ImGui's key table");
static_assert (CanvasInputLatch::buttonCount <= IM_ARRAYSIZE (ImGuiIO::MouseDown),
               "every latched button has a place in ImGui's button table");

// A press is counted when the entry goes down from up: the message thread writes a held button
// again with every drag event and a held key with every key event.
bool CanvasInputLatch::set (Entry* entries, std::size_t count, int index, bool down) noexcept
{
    if (index < 0 || static_cast<std::size_t> (index) >= count)
        return false;

    auto& entry = entries[index];
    if (! down)
    {
        entry.fetch_and (static_cast<std::uint8_t> (~latchHeldBit));
        return false;
    }
    auto value = entry.load();
    for (;;)
    {
        if ((value & latchHeldBit) != 0)
            return false;
        const int presses = (value & latchPressCountBits) == latchPressCountBits ? 0 : latchOnePress;
        if (entry.compare_exchange_weak (value, static_cast<std::uint8_t> ((value + presses) | latchHeldBit)))
            return true;
    }
}

void CanvasInputLatch::pressButton (int button, bool doubleClick) noexcept
{
    if (! set (buttons.data(), buttons.size(), button, true))
        return;
    const auto index = static_cast<std::size_t> (button);
    const auto number = buttonPressesGiven[index].fetch_add (1) + 1;
    if (doubleClick)
        doubleClickPress[index] = number;
}

// A press not yet taken is shown down after a frame that showed the entry up; with none, the state
// held now. A press is taken by one atomic step, so exactly one frame takes it however the threads
// interleave.
bool CanvasInputLatch::takeFrameState (Entry& entry, bool& shownDown) noexcept
{
    auto value = entry.load();
    for (;;)
    {
        if ((value & latchPressCountBits) == 0)
            return shownDown = (value & latchHeldBit) != 0;
        if (shownDown)
            return shownDown = false;
        if (entry.compare_exchange_weak (value, static_cast<std::uint8_t> (value - latchOnePress)))
            return shownDown = true;
    }
}

// A Ctrl let go before the frame still counts for the click it came with.
bool CanvasInputLatch::takeHeldOrPressed (Entry& entry) noexcept
{
    return entry.fetch_and (latchHeldBit) != 0;
}

bool CanvasInputLatch::isButtonHeld (int button) const noexcept
{
    return button >= 0 && button < buttonCount && (buttons[static_cast<std::size_t> (button)].load() & latchHeldBit) != 0;
}

void CanvasInputLatch::setModifiers (bool ctrl, bool shift, bool alt) noexcept
{
    set (modifiers.data(), modifiers.size(), ctrlModifier, ctrl);
    set (modifiers.data(), modifiers.size(), shiftModifier, shift);
    set (modifiers.data(), modifiers.size(), altModifier, alt);
}

void CanvasInputLatch::releaseAll() noexcept
{
    for (auto& entry : modifiers)
        entry.fetch_and (static_cast<std::uint8_t> (~latchHeldBit));
    for (auto& entry : buttons)
        entry.fetch_and (static_cast<std::uint8_t> (~latchHeldBit));
    for (auto& entry : keys)
        entry.fetch_and (static_cast<std::uint8_t> (~latchHeldBit));
}

void CanvasInputLatch::applyTo (ImGuiIO& io) noexcept
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        const bool wasShown = buttonsShown[i];
        io.MouseDown[i] = takeFrameState (buttons[i], buttonsShown[i]);
        // A press taken now: whether it is the one the system counted as a double click.
        doubleClickTaken[i] = false;
        if (io.MouseDown[i] && ! wasShown)
            doubleClickTaken[i] = doubleClickPress[i].load() == ++buttonPressesTaken[i];
    }

    for (std::size_t i = 0; i < keys.size(); ++i)
        io.KeysDown[i] = takeFrameState (keys[i], keysShown[i]);
}

void CanvasInputLatch::applyDoubleClicksTo (ImGuiIO& io) noexcept
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        if (! io.MouseClicked[i])
            continue;
        const auto count = static_cast<ImU16> (doubleClickTaken[i] ? 2 : 1);
        io.MouseClickedCount[i] = count;
        io.MouseClickedLastCount[i] = count;
        io.MouseDoubleClicked[i] = count == 2;
    }
}

void CanvasInputLatch::applyModifiersTo (ImGuiIO& io) noexcept
{
    io.KeyCtrl = takeHeldOrPressed (modifiers[ctrlModifier]);
    io.KeyShift = takeHeldOrPressed (modifiers[shiftModifier]);
    io.KeyAlt = takeHeldOrPressed (modifiers[altModifier]);
    io.KeySuper = false;   // the command key is never reported
}

} // namespace Quorvane::Nimbrel::UI
