#include "ui/canvas/GraphCanvasComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    GraphCanvasMaker& registeredCanvasMaker()
    {
        static GraphCanvasMaker maker;
        return maker;
    }
} // namespace

void registerGraphCanvasMaker (GraphCanvasMaker maker)
{
    registeredCanvasMaker() = std::move (maker);
}

bool isGraphCanvasAvailable()
{
    return static_cast<bool> (registeredCanvasMaker());
}

std::unique_ptr<GraphCanvasComponent> makeGraphCanvas (GraphCanvasHost& view)
{
    const auto& maker = registeredCanvasMaker();
    return maker ? maker (view) : nullptr;
}

} // namespace Quorvane::Nimbrel::UI
