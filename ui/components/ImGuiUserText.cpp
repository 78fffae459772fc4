#include "ui/components/ImGuiUserText.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr ImU32 userTextIdSeed = 0x6e696d62u;
}

std::string imguiVisibleText (std::string_view text)
{
    std::string shown (text);
    for (std::size_t at = shown.find ("##"); at != std::string::npos; at = shown.find ("##", at))
        shown.insert (at + 1, " ");
    return shown;
}

std::string imguiUserLabel (std::string_view text, std::string_view identity)
{
    // An identity that holds "##" itself is replaced by its hash, so that nothing inside it starts
    // the identity over.
    const auto safeIdentity = identity.find ("##") == std::string_view::npos
                                  ? std::string (identity)
                                  : std::to_string (ImHashData (identity.data(), identity.size(), userTextIdSeed));
    // A text ending in '#' would join the "###" that follows it and end the shown part early.
    auto shown = imguiVisibleText (text);
    if (! shown.empty() && shown.back() == '#')
        shown += ' ';
    return shown + "###" + safeIdentity;
}

int imguiIdOfText (const juce::String& text) noexcept
{
    const auto* bytes = text.toRawUTF8();
    return static_cast<int> (ImHashData (bytes, std::strlen (bytes), userTextIdSeed));
}

} // namespace Quorvane::Nimbrel::UI
