#pragma once

#include "ui/components/GraphDialogModel.h"
#include "ui/editor/PreferenceValues.h"

namespace Quorvane::Nimbrel::Plugin
{

// The Settings dialog as data: its title with the version text ("0.9.0+<build>"), its buttons
// and size, and four sections (audio, controls, safety, display) of fields keyed by the
// preference they edit, filled from `values` once sanitised. The catenary cable switch is offered
// only where the renderer supports it.
[[nodiscard]] UI::GraphDialogModel buildSettingsDialogModel (PreferenceValues values, const juce::String& versionText);

} // namespace Quorvane::Nimbrel::Plugin
