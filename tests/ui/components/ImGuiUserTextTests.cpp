// User texts inside ImGui labels: shown whole, and never deciding the widget's identity.

#include "canvas/ImGuiHeadless.h"
#include "ui/components/ImGuiUserText.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

TEST (ImGuiUserLabel, TheIdentityAloneDecidesTheIdAndTheTextShowsWhole)
{
    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    imgui.frame ([] (ImDrawList&)
    {
        const auto id = [] (const std::string& label) { return ImGui::GetID (label.c_str()); };

        // Two entries whose texts end alike after "###" are still two; a text that changes keeps its entry.
        EXPECT_NE (id (ui::imguiUserLabel ("Low###x", "entry-0")), id (ui::imguiUserLabel ("High###x", "entry-1")));
        EXPECT_EQ (id (ui::imguiUserLabel ("Low", "entry-0")), id (ui::imguiUserLabel ("Lo##w###", "entry-0")));
        EXPECT_EQ (id (ui::imguiUserLabel ("Low", "entry-0")), ImGui::GetID ("###entry-0"));

        // An identity made of user text cannot start itself over either.
        EXPECT_NE (id (ui::imguiUserLabel ("A", "page-a###x")), id (ui::imguiUserLabel ("A", "page-b###x")));
    });

    struct Case
    {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "Low", "Low" }, { "Lo##w", "Lo# #w" }, { "x###y##z", "x# # #y# #z" }, { "####", "# # # # " }, { "C#", "C# " }, { "", "" },
    };
    for (const auto& c : cases)
    {
        const auto label = ui::imguiUserLabel (c.text, "id");
        EXPECT_EQ (label, std::string (c.shown) + "###id") << c.text;
        EXPECT_EQ (ImGui::FindRenderedTextEnd (label.c_str()) - label.c_str(), static_cast<std::ptrdiff_t> (std::strlen (c.shown)))
            << "ImGui shows all of " << c.text;
    }
}

} // namespace
