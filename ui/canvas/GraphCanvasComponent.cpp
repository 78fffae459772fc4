/*
 * Keeps one canvas maker and one renderer check with its remembered answer for the whole process;
 * registering replaces them, and the queries and the factory read them.
 */
#include "ui/canvas/GraphCanvasComponent.h"

#include <optional>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    GraphCanvasMaker& registeredCanvasMaker()
    {
        // Built on the first call, so a registration made during static initialisation still finds
        // it constructed.
        static GraphCanvasMaker maker;
        return maker;
    }

    struct RendererCheck
    {
        GraphCanvasRendererCheck check;
        // Empty means not asked yet; a stored false is an answer too, so a failed check is not
        // repeated.
        std::optional<bool> answer;
    };

    RendererCheck& registeredRendererCheck()
    {
        static RendererCheck check;
        return check;
    }
} // namespace

void registerGraphCanvasMaker (GraphCanvasMaker maker)
{
    registeredCanvasMaker() = std::move (maker);
    // A check belongs to the maker it came with.
    registerGraphCanvasRendererCheck (nullptr);
}

bool isGraphCanvasAvailable()
{
    return static_cast<bool> (registeredCanvasMaker());
}

void registerGraphCanvasRendererCheck (GraphCanvasRendererCheck check)
{
    auto& registered = registeredRendererCheck();
    registered.check = std::move (check);
    // Otherwise the new check would inherit the old one's answer.
    registered.answer.reset();
}

bool isGraphCanvasRendererSupported()
{
    if (! isGraphCanvasAvailable())
        return false;

    auto& registered = registeredRendererCheck();

    if (! registered.check)
        return true;

    if (! registered.answer.has_value())
        registered.answer = registered.check();

    return *registered.answer;
}

std::unique_ptr<GraphCanvasComponent> makeGraphCanvas (GraphCanvasHost& view)
{
    const auto& maker = registeredCanvasMaker();
    // Calling an empty std::function would throw, hence the test.
    return maker ? maker (view) : nullptr;
}

} // namespace Quorvane::Nimbrel::UI
