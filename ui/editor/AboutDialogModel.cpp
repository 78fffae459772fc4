/*
 * Fills a dialog model with the About texts, sizes and credits, inserting the version and build
 * strings as given; showing it is left to the caller.
 */
#include "ui/editor/AboutDialogModel.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
// Used by both the message and the copied text, so their wording stays the same.
constexpr const char* aboutNameLine = "Nimbrel by Quorvane Audio";
constexpr const char* aboutDescriptionLine = "A modular audio effect: patch delays, filters, reverbs and modulators together and play the result.";
} // namespace

UI::GraphDialogModel buildAboutDialogModel (const juce::String& versionText, const juce::String& buildIdentifier)
{
    UI::GraphDialogModel model;
    model.title = "About Nimbrel";
    // Version and build share the last line here, after the name and the description.
    model.message = juce::String (aboutNameLine) + "\n" + aboutDescriptionLine + "\nVersion " + versionText + "  |  Build " + buildIdentifier;
    model.acceptText = "Close";
    model.showCancel = false;
    model.copyButtonText = "Copy Info";
    // Built separately from the message because version and build get a labelled line each.
    model.copyText = juce::String (aboutNameLine) + "\n" + aboutDescriptionLine + "\nVersion: " + versionText + "\nBuild: " + buildIdentifier;
    model.showCopy = true;
    model.width = 620;
    model.height = 430;
    model.heightOverride = 430;
    model.style = UI::GraphDialogStyle::aboutCard;
    model.credits = { "NIMBREL BY QUORVANE AUDIO",
                      "CODE, DSP AND DESIGN: QUORVANE AUDIO",
                      "MAIN TESTING AND PATCH WORK: LOWSHELF, WITH THANKS",
                      "GREETINGS TO EVERYONE WHO TESTED, BROKE PATCHES AND SENT FEEDBACK",
                      "KEEP EVERYTHING MODULATED" };
    return model;
}

} // namespace Quorvane::Nimbrel::Plugin
