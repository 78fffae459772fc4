/*
 * Turns the submodule navigation state into a bar model whose titles are all non-empty and whose
 * current level lies inside the list, then draws that model as an "Up" button beside a combo of
 * levels. Drawing changes nothing itself: the press or pick comes back as a choice for the caller.
 * It indexes the titles by the current level without checking it, so it relies on a model built by
 * makeSubmoduleNavigationBarModel.
 */
#include "ui/canvas/SubmoduleNavigationBar.h"

#include "ui/components/ImGuiUserText.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    ImU32 navigationColour (ThemeColour colour, float alpha) noexcept
    {
        // The clamp keeps the alpha within one byte, so the shift below cannot spill out. Adding
        // 0.5 rounds to nearest: 0.86 gives 219.3, then 219.
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return argbToImU32 ((colour.argb & 0x00ffffffu) | (a << 24), 1.0f);
    }
} // namespace

SubmoduleNavigationBarModel makeSubmoduleNavigationBarModel (const SubmoduleNavigation& navigation)
{
    SubmoduleNavigationBarModel model;
    model.titles = navigation.levelTitles;

    // Must come before the clamp below, whose upper bound would be -1 for an empty list.
    if (model.titles.empty())
        model.titles.emplace_back ("Patch");

    for (std::size_t level = 0; level < model.titles.size(); ++level)
        if (model.titles[level].empty())
            model.titles[level] = level == 0 ? "Patch" : "Submodule";

    // With three titles, level 7 is held to 2 and level -2 to 0.
    model.current = std::clamp (navigation.currentLevel, 0, static_cast<int> (model.titles.size()) - 1);
    return model;
}

SubmoduleNavigationChoice drawSubmoduleNavigationBar (CanvasRect bounds, const SubmoduleNavigationBarModel& model,
                                                      const CanvasPalette& palette)
{
    SubmoduleNavigationChoice choice;

    if (! bounds.hasArea() || model.titles.empty())
        return choice;

    ImGui::SetCursorScreenPos (bounds.topLeft());
    ImGui::PushID ("NimbrelSubmoduleNavigation");
    ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 5.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_FramePadding, { 10.0f, 6.0f });
    ImGui::PushStyleColor (ImGuiCol_Button, navigationColour (palette.overlayFill, 0.86f));
    ImGui::PushStyleColor (ImGuiCol_ButtonHovered, navigationColour (palette.overlayFillHover, 0.94f));
    ImGui::PushStyleColor (ImGuiCol_ButtonActive, navigationColour (palette.overlayFillActive, 0.98f));
    ImGui::PushStyleColor (ImGuiCol_FrameBg, navigationColour (palette.overlayFill, 0.86f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgHovered, navigationColour (palette.overlayFillHover, 0.94f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgActive, navigationColour (palette.overlayFillActive, 0.98f));
    ImGui::PushStyleColor (ImGuiCol_Text, navigationColour (palette.overlayText, 0.92f));

    if (ImGui::Button ("Up", { breadcrumbUpButtonWidth, bounds.height }))
        choice.up = true;

    ImGui::SameLine (0.0f, breadcrumbGap);
    ImGui::SetNextItemWidth (breadcrumbLevelWidth);
    const auto current = static_cast<std::size_t> (model.current);

    if (ImGui::BeginCombo ("##level", imguiVisibleText (model.titles[current]).c_str()))
    {
        for (std::size_t level = 0; level < model.titles.size(); ++level)
        {
            // The level's index is its identity: two levels may carry the same title.
            ImGui::PushID (static_cast<int> (level));
            const bool selected = level == current;

            // Picking the level already shown is reported as well.
            if (ImGui::Selectable (imguiUserLabel (model.titles[level], "level").c_str(), selected))
                choice.level = static_cast<int> (level);

            if (selected)
                ImGui::SetItemDefaultFocus();

            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    // These counts must match the seven colours and two style variables pushed above. The early
    // return leaves before the first push, so it needs no pops.
    ImGui::PopStyleColor (7);
    ImGui::PopStyleVar (2);
    ImGui::PopID();
    return choice;
}

} // namespace Quorvane::Nimbrel::UI
