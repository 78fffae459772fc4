#pragma once

#include "ui/components/ConstrainedComponent.h"
#include "ui/components/ControlCurveEditing.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"

namespace Quorvane::Nimbrel::Processors { class CurveControlProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The curve control module's editor. In the component view it is a display: the curve, the
// module's operating point and its range labels. On the canvas its face edits a working copy of
// the curve: a drag updates the module on every frame and becomes one "Edit curve" step when the
// button is released; clicks, menu choices and keys are one step each.
//
// Threads: painting on the message thread; the face's state (working curve, editor state,
// gesture) belongs to the canvas's render thread. The module's curve is read under its own lock.
class CurveControlPanel final : public ConstrainedComponent, public IInlineNodeEditor
{
public:
    CurveControlPanel (Processors::CurveControlProcessor* module, const GraphViewTheme& theme);

    void paint (juce::Graphics& g) override;

    // Right clicks inside the face open its segment menu, not the node's.
    [[nodiscard]] bool handlesContextClick() const override { return true; }
    // The canvas's face: the point count, the "Linear" and "Invert" presets and the interactive
    // curve plot (drawCurveEditor). Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    //==============================================================================
    // The face's steps, render thread (or the message thread when no canvas runs).

    // Between gestures the working curve follows the module whenever its revision moved.
    void followModuleCurve();
    // "Linear" (false) or "Invert" (true): the whole curve becomes the rising or falling line, as
    // one step.
    void applyPresetCurve (InlineFaceHost* view, bool inverted);
    // After the editor drew a frame: `frameStart` is the working curve before the frame's edits.
    // Live changes go to the module; a discrete change is recorded at once, a drag when it ends.
    void finishEditorFrame (InlineFaceHost* view, const CurveState& frameStart, const CurveEditorFrameResult& frame);

    [[nodiscard]] CurveState& getWorkingCurve() noexcept { return workingCurve; }
    [[nodiscard]] CurveEditorState& getEditorState() noexcept { return editorState; }
    [[nodiscard]] bool isGestureActive() const noexcept { return gestureActive; }

private:
    void paintLabels (juce::Graphics& g, juce::Rectangle<float> plot, const CurveDisplayRange& range) const;

    Processors::CurveControlProcessor* processor;
    GraphViewTheme theme;
    CurveState workingCurve;
    std::uint64_t seenRevision = 0;
    CurveEditorState editorState;
    CurveState gestureStart = CurveState::defaultCurve();
    bool gestureActive = false;
};

} // namespace Quorvane::Nimbrel::UI
