#pragma once
// An editor window on a real display that draws with the OpenGL canvas: the canvas renderer is
// registered for the test, and the window is opened, put on screen and drawn through `openCanvas`.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "TestWindow.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <memory>

namespace nimbrel::test
{

class CanvasEditorWindowTest : public EditorTest
{
protected:
    CanvasEditorWindowTest() { requireTestDisplay(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        Quorvane::Nimbrel::UI::registerImGuiGraphCanvas();
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        Quorvane::Nimbrel::UI::registerGraphCanvasMaker (nullptr);
    }

    // Opens the editor at `size`, on screen, and waits for the canvas's first frames.
    Quorvane::Nimbrel::UI::ImGuiGraphCanvasComponent* openCanvas (juce::Point<int> size)
    {
        auto& editorWindow = openEditor();
        editorWindow.setSize (size.x, size.y);
        shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 40, 40, size.x, size.y });
        view().setUseGpuRenderer (true);
        auto* canvas = dynamic_cast<Quorvane::Nimbrel::UI::ImGuiGraphCanvasComponent*> (view().getCanvas());
        if (canvas == nullptr || ! pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 30000))
            return nullptr;
        return canvas;
    }

    // Waits for `count` more frames, with room for a loaded machine.
    static bool waitForFrames (Quorvane::Nimbrel::UI::ImGuiGraphCanvasComponent& canvas, int count)
    {
        const auto target = canvas.getFramesRendered() + count;
        return pumpUntil ([&] { return canvas.getFramesRendered() >= target; }, 30000);
    }

    std::unique_ptr<TestWindow> shown;
};

} // namespace nimbrel::test
