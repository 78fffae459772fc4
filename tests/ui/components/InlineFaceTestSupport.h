#pragma once

// Module panels' inline faces drawn as the canvas draws them: in a headless ImGui frame, with a
// context that points at a stand-in canvas which records the parameter edits reported to it.

#include "FakeGraphCanvas.h"
#include "ModulePanelFixture.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/components/IInlineNodeEditor.h"

#include <cmath>

namespace nimbrel::test
{

class InlineFaceTest : public ModulePanelTest
{
protected:
    // The face's area: 100 x 120 at (100, 100), zoom 1, unless a test says otherwise.
    ui::InlineEditorContext contextFor (ui::HostNodeComponent* host, ImVec2 origin = { 100.0f, 100.0f },
                                        ImVec2 size = { 100.0f, 120.0f }, float zoom = 1.0f)
    {
        ui::InlineEditorContext context;
        context.view = view.get();
        context.node = host;
        context.theme = &view->getTheme();
        context.zoom = zoom;
        context.origin = origin;
        context.size = size;
        context.canvas = &canvas;
        return context;
    }

    // One frame of the face; false when it asked to be collapsed.
    bool drawFace (ui::IInlineNodeEditor& face, ui::InlineEditorContext& context)
    {
        bool drawn = false;
        imgui.frame ([&] (ImDrawList&) { drawn = face.drawImGuiInlineEditor (context); });
        return drawn;
    }

    bool drawFaceAt (ui::IInlineNodeEditor& face, ui::InlineEditorContext& context, ImVec2 pointer)
    {
        imgui.setPointer (pointer);
        return drawFace (face, context);
    }

    // Presses at the first point, moves through the others frame by frame and lets go.
    void dragFace (ui::IInlineNodeEditor& face, ui::InlineEditorContext& context, std::initializer_list<ImVec2> path)
    {
        bool first = true;
        for (const auto& point : path)
        {
            imgui.setPointer (point);
            if (first)
                imgui.input().pressButton (0);
            first = false;
            drawFace (face, context);
        }
        imgui.input().releaseButton (0);
        drawFace (face, context);
    }

    // A click: press and release on two frames.
    void clickFace (ui::IInlineNodeEditor& face, ui::InlineEditorContext& context, ImVec2 point)
    {
        dragFace (face, context, { point });
    }

    // Half a second of frames without input: the next press is no double click.
    void idleFrames (ui::IInlineNodeEditor& face, ui::InlineEditorContext& context)
    {
        imgui.setPointer ({ 0.0f, 0.0f });
        for (int i = 0; i < 30; ++i)
            drawFace (face, context);
    }

    [[nodiscard]] bool drawnGeometryIsFinite() const
    {
        const auto* data = ImGui::GetDrawData();
        if (data == nullptr)
            return true;
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const auto& vertex : data->CmdLists[i]->VtxBuffer)
                if (! std::isfinite (vertex.pos.x) || ! std::isfinite (vertex.pos.y))
                    return false;
        return true;
    }

    // The parameters the canvas was told of, in order.
    [[nodiscard]] std::vector<std::string> recordedKeys() const
    {
        std::vector<std::string> keys;
        for (const auto& edit : canvas.recordedEdits)
            keys.push_back (edit.parameterId);
        return keys;
    }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    FakeGraphCanvas canvas;
};

// A point `distance` from `centre` at the dial angle `halfTurns` (0 up, clockwise). ImGui floors
// pointer positions to whole pixels, so exact angles need points on whole pixels.
inline ImVec2 onDial (ImVec2 centre, float halfTurns, float distance)
{
    constexpr float pi = 3.14159265f;
    return { centre.x + distance * std::sin (halfTurns * pi), centre.y - distance * std::cos (halfTurns * pi) };
}

} // namespace nimbrel::test
