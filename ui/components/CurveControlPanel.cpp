/*
 * Keeps a working copy of a module's curve for the inline editor and paints the module's own curve
 * as a panel. An edit changes workingCurve, goes to the processor through applyCurveToProcessor,
 * and is then submitted with the curves before and after it. After each apply the new curveVersion
 * is stored in seenRevision, so followModuleCurve does not take the panel's own edit for a change
 * from elsewhere. A drag is applied frame by frame but submitted once, from gestureStart, and
 * gestureActive holds back followModuleCurve until then.
 */
#include "ui/components/CurveControlPanel.h"

#include "processors/control/CurveControlProcessor.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/CurveGraphActions.h"
#include "ui/components/InlineFaceHost.h"

#include <cmath>
#include <cstdio>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int curvePaintSteps = 192;           // pieces of the painted curve
    constexpr float curveLabelAlpha = 0.55f;
    constexpr float curveLabelFontHeight = 11.0f;
    constexpr float operatingDotSize = 8.0f;

    // "%.5g" of a range value, a non-finite one as 0.
    juce::String curveLabelNumber (float value)
    {
        char text[32];
        // Five significant digits keep labels short: 0.123456 reads 0.12346 and 1234567 reads
        // 1.2346e+06.
        std::snprintf (text, sizeof (text), "%.5g", std::isfinite (value) ? static_cast<double> (value) : 0.0);
        return text;
    }

    // Starts from the default curve and changes only y values, so the x positions, segment kinds
    // and count stay as they are there. Each point's handles take the point's own y, 1 for the
    // first and 0 for the second.
    CurveState invertedLine() noexcept
    {
        CurveState curve = CurveState::defaultCurve();
        curve.points[0].y = curve.points[0].h1y = curve.points[0].h2y = 1.0f;
        curve.points[1].y = curve.points[1].h1y = curve.points[1].h2y = 0.0f;
        return curve;
    }
} // namespace

CurveControlPanel::CurveControlPanel (Processors::CurveControlProcessor* module, const GraphViewTheme& viewTheme)
    : processor (module), theme (viewTheme), workingCurve (CurveState::defaultCurve())
{
    if (processor != nullptr)
    {
        workingCurve = processor->modelCurve();
        seenRevision = processor->curveVersion();
    }
    constrainer.setSizeLimits (320, 220, 1400, 1000);
    // An opaque component promises to cover its whole area, so paint must fill the bounds before
    // its early return for a null module.
    setOpaque (true);
}

//==============================================================================
void CurveControlPanel::followModuleCurve()
{
    // During a drag the working copy is what the user is shaping; replacing it with the module's
    // curve would pull the point from under the pointer.
    if (processor == nullptr || gestureActive)
        return;

    // The revision is read before the copy: a change in between is simply taken next time.
    if (const auto revision = processor->curveVersion(); revision != seenRevision)
    {
        seenRevision = revision;
        workingCurve = processor->modelCurve();
    }
}

void CurveControlPanel::applyPresetCurve (InlineFaceHost* view, bool inverted)
{
    if (processor == nullptr)
        return;

    // Taken before the preset replaces the working copy, as the submitted edit needs both states.
    const auto before = workingCurve;
    workingCurve = inverted ? invertedLine() : CurveState::defaultCurve();
    if (inverted)
        editorState.selectedPoint = editorState.selectedSegment = -1;

    // The version is read after the apply; read earlier, it would be out of date and the next
    // frame would copy the curve back.
    applyCurveToProcessor (*processor, workingCurve);
    seenRevision = processor->curveVersion();
    submitCurveEdit (*processor, view, before, workingCurve);
}

void CurveControlPanel::finishEditorFrame (InlineFaceHost* view, const CurveState& frameStart, const CurveEditorFrameResult& frame)
{
    if (processor == nullptr)
        return;

    // Handled first, since one frame can both start a drag and change the curve. frameStart is the
    // curve before that first movement, which the single edit at the end must go back to.
    if (frame.dragStarted)
    {
        gestureStart = frameStart;
        gestureActive = true;
    }
    if (frame.changed)
    {
        applyCurveToProcessor (*processor, workingCurve);
        // The canvas that draws this face draws the change in its next frame.
        seenRevision = processor->curveVersion();
    }
    // A click, menu choice or key begins and ends within one frame, so frameStart is its starting
    // curve.
    if (frame.discreteChange)
        submitCurveEdit (*processor, view, frameStart, workingCurve);
    // Comes after the apply above, so the last movement is already in the module when the drag is
    // submitted. An end without a recorded start submits nothing, as gestureStart would not belong
    // to it.
    if (frame.dragEnded && gestureActive)
    {
        submitCurveEdit (*processor, view, gestureStart, workingCurve);
        gestureActive = false;
    }
}

//==============================================================================
void CurveControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (toColour (theme.cNodeBackground));
    if (processor == nullptr)
        return;

    // One copy serves both the line and the range, so the operating dot lies on the curve that is
    // painted, even if the module's curve changes meanwhile.
    const auto curve = processor->modelCurve();
    const auto range = readCurveDisplayRange (*processor, curve);

    const auto bounds = getLocalBounds().toFloat();
    // Keeps 40 pixels at the left, 18 above, 14 at the right and 30 below: a 320 x 220 panel gets
    // a plot of 266 x 172. Smaller bounds give an empty plot, not a negative one.
    const juce::Rectangle<float> plot (bounds.getX() + 40.0f, bounds.getY() + 18.0f,
                                       std::max (0.0f, bounds.getWidth() - 54.0f), std::max (0.0f, bounds.getHeight() - 48.0f));
    const auto outline = toColour (theme.cNodeOutline).withMultipliedAlpha (curveLabelAlpha);
    g.setColour (outline);
    g.drawRoundedRectangle (plot, 4.0f, 1.0f);

    const auto at = [&plot] (float x, float y)
    {
        return juce::Point<float> (plot.getX() + x * plot.getWidth(), plot.getBottom() - y * plot.getHeight());
    };

    juce::Path path;
    // Both ends are included, 193 points for 192 pieces, so the line reaches x = 1 exactly. A jump
    // between two samples is drawn as a steep slanted piece.
    for (int k = 0; k <= curvePaintSteps; ++k)
    {
        const float x = static_cast<float> (k) / curvePaintSteps;
        const auto point = at (x, evaluateControlCurve (curve, x));
        if (k == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    g.setColour (toColour (theme.cNodeOutlineSelected));
    g.strokePath (path, juce::PathStrokeType (2.0f));

    const auto operating = at (range.normalisedInput, range.normalisedOutput);
    g.drawLine (operating.x, plot.getY(), operating.x, plot.getBottom(), 1.0f);
    g.fillEllipse (juce::Rectangle<float> (operatingDotSize, operatingDotSize).withCentre (operating));

    paintLabels (g, plot, range);
}

void CurveControlPanel::paintLabels (juce::Graphics& g, juce::Rectangle<float> plot, const CurveDisplayRange& range) const
{
    g.setColour (toColour (theme.cNodeOutline).withMultipliedAlpha (curveLabelAlpha));
    g.setFont (juce::Font (curveLabelFontHeight));

    // Each input label gets half the plot's width, 133 pixels of 266, so their areas do not
    // overlap.
    const float half = plot.getWidth() * 0.5f;
    g.drawText ("In " + curveLabelNumber (range.inputMin), juce::Rectangle<float> (plot.getX(), plot.getBottom() + 4.0f, half, 16.0f),
                juce::Justification::centredLeft, false);
    g.drawText ("In " + curveLabelNumber (range.inputMax), juce::Rectangle<float> (plot.getX() + half, plot.getBottom() + 4.0f, half, 16.0f),
                juce::Justification::centredRight, false);

    // The output labels fill the left margin: a plot at x 40 gives 32 pixels, from 2 to 34. The
    // maximum stands at the top because y = 1 is drawn there.
    const float labelWidth = std::max (0.0f, plot.getX() - 8.0f);
    g.drawText ("Out " + curveLabelNumber (range.outputMax), juce::Rectangle<float> (2.0f, plot.getY() - 1.0f, labelWidth, 16.0f),
                juce::Justification::centredRight, false);
    g.drawText ("Out " + curveLabelNumber (range.outputMin), juce::Rectangle<float> (2.0f, plot.getBottom() - 15.0f, labelWidth, 16.0f),
                juce::Justification::centredRight, false);
}

} // namespace Quorvane::Nimbrel::UI
