#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace Quorvane::Nimbrel::Processors
{

// A Pd patch is a program that runs with the user's rights. One that the user typed or opened
// in the module's editor runs; one that arrived inside a patch file, a preset or a host state
// runs only once the user has allowed it in the module's editor. Allowed patches are remembered
// for this user by the SHA-256 of their text, in a file of the settings folder, so that a
// session reopens without asking again. The built-in patch is always allowed.

inline constexpr const char* pdPatchNotTrustedText = "Pd patch not trusted yet: open the module to review and allow it";

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
[[nodiscard]] std::string pdPatchHash (const std::string& patchText);

// Message or worker thread: whether the user has allowed this text (or it is the built-in one).
[[nodiscard]] bool isPdPatchTrusted (const std::string& patchText);
// Message thread: remembers that the user allowed this text. A failure, whose message says why,
// when it could not be stored (it is then trusted for this session only).
juce::Result trustPdPatch (const std::string& patchText);

// "<settings folder>/Quorvane Audio/Nimbrel/trusted-pd-patches.txt", one hash a line.
[[nodiscard]] juce::File pdTrustFileLocation();

} // namespace Quorvane::Nimbrel::Processors
