#pragma once

#include "ui/components/GraphDialogModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace Quorvane::Loomwork { class NodeProcessor; struct Parameter; }

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
class NodeComponent;

// What the graph view asks of the canvas that draws the graph on OpenGL in its place. The view
// owns the canvas, adds it as a child covering its bounds, and calls these on the message thread.
// The canvas reads the view's state on its own render thread while it holds the view's model
// lock, and sends every change back through the view's operations; whatever it does there that
// touches a JUCE component is posted to the message thread.
class GraphCanvasComponent : public juce::Component
{
public:
    ~GraphCanvasComponent() override = default;

    // The view's state changed. The canvas redraws from its own timer, so this may do nothing.
    virtual void notifyGraphViewChanged() = 0;
    // Attaches or detaches the drawing context when the flag changes.
    virtual void setRenderingEnabled (bool shouldRender) = 0;
    // The window is closing: no frame starts from here on and rendering never resumes. Returns
    // once a frame already drawing has finished; called before the window's components go, so
    // that none of their calls to the window system waits behind a frame that holds it.
    virtual void stopFramesForClose() = 0;
    // A transient status text until the millisecond counter reaches `expiryMs`; scale 0.75..2.
    virtual void showStatusToast (const juce::String& text, juce::uint32 expiryMs, float scale) = 0;
    // Restarts the fade-in of the graph drawing.
    virtual void markGraphLoaded() = 0;
    // Commits a pending inline edit and forgets hover, drag, rename and selection state.
    virtual void clearTransientState() = 0;
    // Commits a knob turn still inside its coalescing time at once, as its own undo step. The
    // view calls it before anything that would record it in the wrong place: an undo or redo
    // (which would otherwise undo the step before it), a change of the shown graph (the step
    // belongs to the graph it was made in), and the editor's hooks going away at close.
    virtual void commitPendingInlineEdit() = 0;
    // Message thread: ends a front-panel widget gesture or a Layout item drag still open (its
    // release never came), each as its own undo step. The editor calls it as its window closes,
    // while the hooks that record the steps are still installed.
    virtual void finishFrontPanelGestures() = 0;
    virtual void showAutomationManager() = 0;
    // Drops cached per-item state after the front panel was replaced.
    virtual void refreshFrontPanelCaches() = 0;
    virtual void openPresetBrowser() = 0;
    // Opens the inspector on that node with that parameter in focus; null is ignored.
    virtual void revealInspectorParameter (NodeComponent* node, const std::string& parameterId) = 0;
    // Draws the dialog in place of the view's overlay; the callbacks mean what the overlay's do.
    virtual void setPendingDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                                   GraphDialogFieldChangedCallback onFieldChanged) = 0;

    // Render thread, inside a frame: a control of an inline face is about to change `parameter`
    // (still holding its old value) of `module`. The canvas folds a drag's changes into one undo
    // step; `mayStart` is false for changes that may only extend the edit already under way.
    virtual void recordInlineParameterEdit (const std::shared_ptr<Loomwork::NodeProcessor>& module,
                                            const std::string& parameterId, const Loomwork::Parameter& parameter,
                                            bool mayStart) = 0;
};

// The canvas is built by a library above the graph view, which registers how to make one; it is
// made for the view as its GraphCanvasHost. Until
// something is registered the view has no canvas and stays with its component renderer.
using GraphCanvasMaker = std::function<std::unique_ptr<GraphCanvasComponent> (GraphCanvasHost&)>;

// Message thread. Null removes the registration.
void registerGraphCanvasMaker (GraphCanvasMaker maker);
[[nodiscard]] bool isGraphCanvasAvailable();

// Whether the machine can run the registered canvas (for the OpenGL canvas: whether a context of
// the version it needs can be made). Registered after the maker; registering a maker removes it.
using GraphCanvasRendererCheck = std::function<bool()>;
void registerGraphCanvasRendererCheck (GraphCanvasRendererCheck check);
// A maker is registered and its check, if one is registered, passes. The check runs once, on the
// first ask after it was registered, and its answer is kept. Message thread.
[[nodiscard]] bool isGraphCanvasRendererSupported();
// A new canvas for `view`, or null when none is registered or the maker declined.
[[nodiscard]] std::unique_ptr<GraphCanvasComponent> makeGraphCanvas (GraphCanvasHost& view);

} // namespace Quorvane::Nimbrel::UI
