#pragma once

#include "engine/GraphTypes.h"
#include "ui/canvas/CanvasGestureRules.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"

#include <array>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// A finished in-place rename, as the frame hands it to the message thread: copies only.
struct CanvasRenameRequest
{
    Loomwork::Uuid nodeId;
    std::string text;
};

// The text field of the in-place rename: which module it renames, its UTF-8 buffer (127 bytes and
// a terminating zero, filled at a code-point boundary) and the focus request of its first frame.
// Written on the message thread and read by the frame, both under the view's model lock.
class CanvasNodeRename
{
public:
    void begin (Loomwork::Uuid nodeId, const std::string& currentName);
    // Ends the rename; the request when one was active (its text cut to whole code points).
    std::optional<CanvasRenameRequest> finish();
    [[nodiscard]] bool isActive() const noexcept { return target.has_value(); }
    [[nodiscard]] std::optional<Loomwork::Uuid> getTarget() const noexcept { return target; }
    [[nodiscard]] std::string getText() const;
    // The field opens in the next frame and asks for the keys there.
    [[nodiscard]] bool asksForKeys() const noexcept { return target.has_value() && focusRequest; }

    // Render thread, inside an ImGui frame: the field over `field` (the module's title line).
    // True when it asks to finish: Enter, or leaving the field after an edit. A field that loses
    // the focus without an edit stays open.
    bool drawField (CanvasRect field, const CanvasPalette& palette);

private:
    std::optional<Loomwork::Uuid> target;
    std::array<char, renameBufferBytes> buffer {};
    bool focusRequest = false;
};

} // namespace Quorvane::Nimbrel::UI
