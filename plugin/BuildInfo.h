#pragma once

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Plugin
{

// The plug-in's version ("0.9.0").
[[nodiscard]] juce::String pluginVersionText();

// A short lower-case hexadecimal text that tells builds apart: the source revision the build was
// configured from, or zeros when that could not be known.
[[nodiscard]] juce::String buildIdentifier();

// "0.9.0+<build identifier>", as the About box and the Settings dialog show it.
[[nodiscard]] juce::String versionWithBuildText();

} // namespace Quorvane::Nimbrel::Plugin
