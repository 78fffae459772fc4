#pragma once

#include "ui/components/GraphDialogModel.h"

namespace Quorvane::Nimbrel::Plugin
{

// The About box as data: the animated card with the product's name line as its heading, the
// description and version below it, the credits marquee, and "Copy Info" putting the name,
// description, version and build on the clipboard.
[[nodiscard]] UI::GraphDialogModel buildAboutDialogModel (const juce::String& versionText, const juce::String& buildIdentifier);

} // namespace Quorvane::Nimbrel::Plugin
