#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// Texts from patches, presets and the user (module, page, variant and level names, selector entries,
// undo step names) inside ImGui labels. ImGui reads "##" in a label as the end of what is shown and
// "###" as the start of the identity: a user's text must do neither.

// The text shown whole by an ImGui label: every "##" (which would hide what follows and change the
// widget's identity) is broken up with a space.
[[nodiscard]] std::string imguiVisibleText (std::string_view text);

// The label for a widget that shows `text` whole and whose identity is `identity` alone: the
// same text under two identities makes two widgets, and a text that changes (or holds "###")
// keeps the widget it labels.
[[nodiscard]] std::string imguiUserLabel (std::string_view text, std::string_view identity);

// An ImGui id for a user's text (a page or item id): a hash of all its bytes, so that no "###"
// inside it can make two entries one.
[[nodiscard]] int imguiIdOfText (const juce::String& text) noexcept;

} // namespace Quorvane::Nimbrel::UI
