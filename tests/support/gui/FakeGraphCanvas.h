/*
 * Keeps what is asked of a canvas as counters, last values and one list, so a test can read it
 * back afterwards; nothing is drawn. A test creates ScopedFakeCanvasMaker before the code under
 * test asks for a canvas, and each call of the registered maker then hands its caller a new
 * FakeGraphCanvas to own. Dialog callbacks are stored without being called, so the test itself
 * plays the user by invoking them.
 */
#pragma once

// A stand-in for the OpenGL canvas: it records what the graph view asks of it. Register it with
// ScopedFakeCanvasMaker for the length of a test.

#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel::test
{

class FakeGraphCanvas : public Quorvane::Nimbrel::UI::GraphCanvasComponent
{
public:
    void notifyGraphViewChanged() override { ++changeNotices; }
    void setRenderingEnabled (bool shouldRender) override { renderingEnabled = shouldRender; }
    // Leaves no trace: renderingEnabled keeps its last value.
    void stopFramesForClose() override {}
    void showStatusToast (const juce::String& text, juce::uint32 expiryMs, float scale) override
    {
        // Only the latest toast survives, since a second call overwrites all three values.
        toastText = text;
        toastExpiryMs = expiryMs;
        toastScale = scale;
    }
    void markGraphLoaded() override { ++graphLoadedMarks; }
    void clearTransientState() override { ++transientClears; }
    void commitPendingInlineEdit() override { ++inlineEditCommits; }
    void finishFrontPanelGestures() override { ++frontPanelGestureFinishes; }
    void showAutomationManager() override { ++automationManagerOpens; }
    void refreshFrontPanelCaches() override { ++frontPanelRefreshes; }
    void openPresetBrowser() override { ++presetBrowserOpens; }
    void revealInspectorParameter (Quorvane::Nimbrel::UI::NodeComponent* node, const std::string& parameterId) override
    {
        // A plain pointer that does not keep the node alive: compare it freely, but follow it only
        // while the node exists.
        revealedNode = node;
        revealedParameter = parameterId;
    }
    void setPendingDialog (Quorvane::Nimbrel::UI::GraphDialogModel model, Quorvane::Nimbrel::UI::GraphDialogResultCallback onResult,
                           Quorvane::Nimbrel::UI::GraphDialogFieldChangedCallback onFieldChanged) override
    {
        // A new dialog replaces the model and both callbacks of the one before; pendingDialogs
        // still counts both, which shows that a second one was asked for.
        pendingDialog = std::move (model);
        pendingDialogResult = std::move (onResult);
        pendingDialogFieldChanged = std::move (onFieldChanged);
        ++pendingDialogs;
    }
    void recordInlineParameterEdit (const std::shared_ptr<Quorvane::Loomwork::NodeProcessor>&, const std::string& parameterId,
                                    const Quorvane::Loomwork::Parameter&, bool mayStart) override
    {
        // Edits are appended in call order without merging: two calls for one parameter give two
        // entries. The module and the parameter's value are not kept, so the list does not prolong
        // the module's life.
        recordedEdits.push_back ({ parameterId, mayStart });
    }

    int changeNotices = 0;
    // Starts false, so false can mean either never called or last switched off.
    bool renderingEnabled = false;
    juce::String toastText;
    juce::uint32 toastExpiryMs = 0;
    float toastScale = 0.0f;
    int graphLoadedMarks = 0;
    int transientClears = 0;
    int inlineEditCommits = 0;
    int frontPanelGestureFinishes = 0;
    int automationManagerOpens = 0;
    int frontPanelRefreshes = 0;
    int presetBrowserOpens = 0;
    Quorvane::Nimbrel::UI::NodeComponent* revealedNode = nullptr;
    std::string revealedParameter;
    Quorvane::Nimbrel::UI::GraphDialogModel pendingDialog;
    Quorvane::Nimbrel::UI::GraphDialogResultCallback pendingDialogResult;
    Quorvane::Nimbrel::UI::GraphDialogFieldChangedCallback pendingDialogFieldChanged;
    int pendingDialogs = 0;
    struct RecordedEdit { std::string parameterId; bool mayStart = false; };
    std::vector<RecordedEdit> recordedEdits;
};

// Registers a maker of fake canvases while it lives; counts the canvases made.
class ScopedFakeCanvasMaker
{
public:
    ScopedFakeCanvasMaker()
    {
        // The lambda holds `this`, so the object must stay where it is while registered; that is
        // why copying is deleted.
        Quorvane::Nimbrel::UI::registerGraphCanvasMaker ([this] (Quorvane::Nimbrel::UI::GraphCanvasHost&)
        {
            ++made;
            return std::make_unique<FakeGraphCanvas>();
        });
    }
    // Hands over nullptr, not a maker registered earlier, so scopes of this class do not nest.
    ~ScopedFakeCanvasMaker() { Quorvane::Nimbrel::UI::registerGraphCanvasMaker (nullptr); }

    ScopedFakeCanvasMaker (const ScopedFakeCanvasMaker&) = delete;
    ScopedFakeCanvasMaker& operator= (const ScopedFakeCanvasMaker&) = delete;

    // Goes up with each canvas made and does not fall when one is destroyed.
    int made = 0;
};

} // namespace nimbrel::test
