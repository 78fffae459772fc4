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

void CanvasInputLatch::movePointer (float x, float y) noexcept
{
    pointerX.store (x);
    pointerY.store (y);
    pointerKnown.store (true);
    queue ({});
}

void CanvasInputLatch::pressButton (int button, bool doubleClick) noexcept
{
    if (button < 0 || button >= buttonCount)
        return;
    const auto bit = static_cast<std::uint8_t> (1u << button);
    if ((buttonsHeld.fetch_or (bit) & bit) != 0)
        return;
    CanvasPointerEvent event;
    event.kind = CanvasPointerEvent::Kind::press;
    event.button = static_cast<std::uint8_t> (button);
    event.doubleClick = doubleClick;
    queue (event);
}

void CanvasInputLatch::releaseButton (int button) noexcept
{
    if (button < 0 || button >= buttonCount)
        return;
    const auto bit = static_cast<std::uint8_t> (1u << button);
    if ((buttonsHeld.fetch_and (static_cast<std::uint8_t> (~bit)) & bit) == 0)
        return;
    CanvasPointerEvent event;
    event.kind = CanvasPointerEvent::Kind::release;
    event.button = static_cast<std::uint8_t> (button);
    queue (event);
}

bool CanvasInputLatch::turnWheel (float notchesX, float notchesY) noexcept
{
    CanvasPointerEvent event;
    event.kind = CanvasPointerEvent::Kind::wheel;
    event.wheelX = notchesX;
    event.wheelY = notchesY;
    event.positioned = pointerKnown.load();
    event.x = pointerX.load();
    event.y = pointerY.load();
    return pointerEvents.push (event);
}

// A refused move or button leaves the frames behind the pointer: they catch up once the queue is
// empty again. A refused wheel turn is only lost.
void CanvasInputLatch::queue (CanvasPointerEvent event) noexcept
{
    event.positioned = pointerKnown.load();
    event.x = pointerX.load();
    event.y = pointerY.load();
    if (! pointerEvents.push (event))
        overflowed.store (true);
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
    return button >= 0 && button < buttonCount && (buttonsHeld.load() & (1u << button)) != 0;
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
    for (int button = 0; button < buttonCount; ++button)
        releaseButton (button);
    for (auto& entry : keys)
        entry.fetch_and (static_cast<std::uint8_t> (~latchHeldBit));
}

void CanvasInputLatch::releaseButtonsShown() noexcept
{
    buttonsShown.fill (false);
}

void CanvasInputLatch::applyTo (ImGuiIO& io) noexcept
{
    takePointerEvents (io);
    for (std::size_t i = 0; i < buttonsShown.size(); ++i)
        io.MouseDown[i] = buttonsShown[i];
    if (pointerShownKnown)
        io.MousePos = pointerShown;

    for (std::size_t i = 0; i < keys.size(); ++i)
        io.KeysDown[i] = takeFrameState (keys[i], keysShown[i]);
}

// One frame's share of the queue: the moves up to the next transition or wheel turn, then that
// transition (or the turns made at one place) if the last frame already showed the pointer where
// it happened; a press of a button shown down already, or a release of one shown up, is only a move.
void CanvasInputLatch::takePointerEvents (ImGuiIO& io) noexcept
{
    using Kind = CanvasPointerEvent::Kind;
    doubleClickTaken.fill (false);
    wheelTurnsInFrame = 0;
    const auto lastShown = pointerShown;
    const bool lastShownKnown = pointerShownKnown;
    bool transitionTaken = false;

    while (const auto* event = pointerEvents.peek())
    {
        const bool down = event->kind == Kind::press;
        const bool isTransition = (event->kind == Kind::press || event->kind == Kind::release)
                               && buttonsShown[event->button] != down;
        const bool acts = isTransition || event->kind == Kind::wheel;
        const bool shownThere = ! event->positioned || (lastShownKnown && lastShown.x == event->x && lastShown.y == event->y);
        // After a transition nothing else, after wheel turns only more turns at the same place: the
        // rest waits for the next frame.
        if (transitionTaken || (wheelTurnsInFrame > 0 && (event->kind != Kind::wheel || ! shownThere)))
            break;
        if (event->positioned)
            pointerShown = { event->x, event->y };
        pointerShownKnown = pointerShownKnown || event->positioned;
        if (acts && ! shownThere)
            break;   // this frame shows the pointer there; the event acts in the next
        if (isTransition)
        {
            buttonsShown[event->button] = down;
            doubleClickTaken[event->button] = down && event->doubleClick;
            transitionTaken = true;
        }
        else if (event->kind == Kind::wheel)
        {
            io.MouseWheel += event->wheelY;
            io.MouseWheelH += event->wheelX;
            ++wheelTurnsInFrame;
        }
        pointerEvents.pop();
    }

    if (pointerEvents.peek() == nullptr && overflowed.exchange (false))
        catchUpAfterOverflow();
}

void CanvasInputLatch::catchUpAfterOverflow() noexcept
{
    if (pointerKnown.load())
    {
        pointerShown = { pointerX.load(), pointerY.load() };
        pointerShownKnown = true;
    }
    const auto held = buttonsHeld.load();
    for (int button = 0; button < buttonCount; ++button)
        buttonsShown[static_cast<std::size_t> (button)] = (held & (1u << button)) != 0;
}

void CanvasInputLatch::applyDoubleClicksTo (ImGuiIO& io) noexcept
{
    for (std::size_t i = 0; i < buttonsShown.size(); ++i)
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
