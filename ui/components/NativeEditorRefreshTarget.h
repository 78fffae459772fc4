#pragma once

namespace Quorvane::Nimbrel::UI
{

// A module editor panel that re-reads its module's state when asked: the graph view's refresh
// timer calls `refresh` (message thread, about 30 times a second) while the panel shows.
class NativeEditorRefreshTarget
{
public:
    virtual ~NativeEditorRefreshTarget() = default;
    virtual void refresh() = 0;
};

} // namespace Quorvane::Nimbrel::UI
