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
    // The view is about to let the panel go (its contents are cleared, or the window closes) while
    // its graph, its node components and its edit hook still stand: a gesture in progress ends now
    // and its edit is recorded. Message thread.
    virtual void endOpenGesture() {}
};

} // namespace Quorvane::Nimbrel::UI
