#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane::Nimbrel::UI
{

// What a modal card shows; moved into the overlay.
struct DialogOverlayOptions
{
    juce::String title;
    juce::String message;
    juce::String acceptText;
    juce::String cancelText;
    bool showCancel = false;
    bool dimBackground = false;
    int minimumCardHeight = 0;   // lower bound of the measured card height
};

// Paints a dialog card: body, header band, border and the title in the header. Shared by every
// overlay so that all dialogs look alike.
void paintDialogCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title);

// The modal card that the graph view lays over its whole area while a dialog is open: darkened
// backdrop, card with title and message, accept and optional cancel button. Clicks outside the
// card go nowhere. The first of accept, cancel, Return or Escape closes it; the choice is then
// posted to `onResult` once, never from inside the handler that closed it. The posted call holds
// no reference to the overlay, so the view may delete the overlay before or when it runs.
// Message thread only.
class DialogOverlay : public juce::Component
{
public:
    explicit DialogOverlay (DialogOverlayOptions options);
    ~DialogOverlay() override;

    // Set by the graph view; called once with the user's choice, asynchronously.
    std::function<void (bool accepted)> onResult;

    // Hides the overlay and posts the result the first time; later calls do nothing.
    void close (bool accepted);
    [[nodiscard]] bool isClosed() const noexcept { return closed; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // The card in the overlay's own coordinates.
    [[nodiscard]] virtual juce::Rectangle<int> getCardBounds() const;

    [[nodiscard]] juce::TextButton& getAcceptButton() noexcept { return acceptButton; }
    [[nodiscard]] juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    // Black at this alpha over everything behind a dimming card.
    static constexpr float dimmingAlpha = 0.46f;

protected:
    // Return or Escape with no Shift, Ctrl or Alt: the accepted flag they stand for.
    [[nodiscard]] static std::optional<bool> dialogKeyMeaning (const juce::KeyPress& key);

    void paintBackdrop (juce::Graphics& g) const;

    juce::String title, message, acceptText, cancelText;
    bool showCancel = false;
    bool dimBackground = false;
    int minimumCardHeight = 0;
    juce::TextButton acceptButton, cancelButton;

private:
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogOverlay)
};

} // namespace Quorvane::Nimbrel::UI
