#pragma once

#include "ui/canvas/CanvasInputLatch.h"

#include <imgui.h>

#include <functional>
#include <string>

namespace Quorvane::Nimbrel::Testing
{

// An ImGui context with a built font atlas and no renderer: frames run as the canvas runs them,
// input arrives through the canvas's input latch, and tests look at the draw lists that a frame
// built. Makes its context current for its lifetime; one at a time per thread.
class ImGuiHeadless
{
public:
    explicit ImGuiHeadless (ImVec2 displaySize = { 800.0f, 600.0f })
    {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext (context);
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = displaySize;
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32 (&pixels, &width, &height);
        io.Fonts->SetTexID (reinterpret_cast<ImTextureID> (static_cast<std::intptr_t> (1)));
    }

    ~ImGuiHeadless()
    {
        ImGui::DestroyContext (context);
        ImGui::SetCurrentContext (previous);
    }

    ImGuiHeadless (const ImGuiHeadless&) = delete;
    ImGuiHeadless& operator= (const ImGuiHeadless&) = delete;

    UI::CanvasInputLatch& input() noexcept { return latch; }
    void setPointer (ImVec2 position) noexcept { ImGui::GetIO().MousePos = position; }

    // One frame: `build` runs inside a full-screen window whose draw list it can use; the frame is
    // rendered (to draw data only) before returning.
    void frame (const std::function<void (ImDrawList&)>& build)
    {
        latch.applyTo (ImGui::GetIO());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos ({ 0.0f, 0.0f });
        ImGui::SetNextWindowSize (ImGui::GetIO().DisplaySize);
        ImGui::Begin ("HeadlessRoot", nullptr,
                      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
        lastDrawList = ImGui::GetWindowDrawList();
        build (*lastDrawList);
        ImGui::End();
        ImGui::Render();
    }

    // The draw list of the last frame's root window (valid until the next frame).
    [[nodiscard]] const ImDrawList& drawList() const noexcept { return *lastDrawList; }

private:
    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    UI::CanvasInputLatch latch;
    ImDrawList* lastDrawList = nullptr;
};

} // namespace Quorvane::Nimbrel::Testing
