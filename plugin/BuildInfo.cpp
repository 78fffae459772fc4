#include "plugin/BuildInfo.h"

// Given to this file alone by the build, so that a new revision recompiles nothing else.
#ifndef NIMBREL_BUILD_ID
 #define NIMBREL_BUILD_ID "0000000"
#endif
#ifndef NIMBREL_VERSION
 #define NIMBREL_VERSION "0.9.0"
#endif

namespace Quorvane::Nimbrel::Plugin
{

juce::String pluginVersionText() { return NIMBREL_VERSION; }

juce::String buildIdentifier() { return NIMBREL_BUILD_ID; }

juce::String versionWithBuildText() { return pluginVersionText() + "+" + buildIdentifier(); }

} // namespace Quorvane::Nimbrel::Plugin
