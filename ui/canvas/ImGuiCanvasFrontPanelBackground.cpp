// The canvas's side of the front panel's background image: the file chooser, the import's
// services and the section the layout inspector shows.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr juce::uint32 backgroundMessageMilliseconds = 3200;
    constexpr float backgroundMessageScale = 0.92f;
} // namespace

void ImGuiGraphCanvasComponent::requestFrontPanelBackgroundImport()
{
    // From the frame: the chooser is a JUCE component, opened on the message thread.
    postWhileAlive ([this] { launchBackgroundFileChooser(); });
}

void ImGuiGraphCanvasComponent::launchBackgroundFileChooser()
{
    // The chooser's answer arrives later: only while this canvas still exists.
    auto onChosen = [weak = weakThis] (const juce::File& file)
    {
        if (auto* canvas = weak.get())
            receiveFrontPanelBackgroundFile (canvas->makeBackgroundImportServices(), file);
    };

    if (backgroundFileChooser)
    {
        backgroundFileChooser (std::move (onChosen));
        return;
    }

    backgroundImageChooser = std::make_unique<juce::FileChooser> ("Choose front panel background image", juce::File(),
                                                                  "*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.webp;*.svg", true, false,
                                                                  nullptr);
    backgroundImageChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                         [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
                                         { onChosen (chooser.getResult()); });
}

FrontPanelBackgroundImportServices ImGuiGraphCanvasComponent::makeBackgroundImportServices()
{
    FrontPanelBackgroundImportServices services;
    services.host = &graphView;
    services.cache = &backgroundTexture;
    // Both run on the message thread; a dialog's answer only while the canvas exists.
    services.showDialog = [weak = weakThis] (GraphDialogModel model, GraphDialogResultCallback onResult)
    {
        if (auto* canvas = weak.get())
            canvas->setPendingDialog (std::move (model), std::move (onResult), {});
    };
    services.showMessage = [weak = weakThis] (const juce::String& text)
    {
        if (auto* canvas = weak.get())
            canvas->showStatusToast (text, juce::Time::getMillisecondCounter() + backgroundMessageMilliseconds,
                                     backgroundMessageScale);
    };
    // The decode runs on the cache's worker; its answer is posted back, only while the canvas exists.
    services.decode = [this, post = postWhileAlive] (std::shared_ptr<const juce::MemoryBlock> data, const juce::String& mimeType,
                                                    FrontPanelBackgroundImportServices::DecodeDone done)
    {
        backgroundTexture.decodeInBackground (std::move (data), mimeType, [post, done = std::move (done)] (BackgroundDecodeResult result)
        {
            post ([done, result = std::move (result)]() mutable { done (std::move (result)); });
        });
    };
    return services;
}

void ImGuiGraphCanvasComponent::drawFrontPanelBackgroundSection()
{
    UI::drawFrontPanelBackgroundSection (graphView, frontPanelEdit, backgroundTexture,
                                         [this] { requestFrontPanelBackgroundImport(); });
}

} // namespace Quorvane::Nimbrel::UI
