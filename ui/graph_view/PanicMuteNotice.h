#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane::Nimbrel::UI
{

// The card that says the output is muted by the panic switch, shown at the top centre of the
// graph view for as long as the switch is on, with a button that turns it off. Four quick
// Escape presses turn the switch on from anywhere in the view; without this card nothing on
// screen would tell why the patch went silent. It asks the switch's state itself, on every
// `refresh` and a few times a second, so that it also follows a switch turned by the menu or
// by the processor. Message thread only.
class PanicMuteNotice final : public juce::Component,
                              private juce::Timer
{
public:
    // `isMuted` answers the switch's state (false when it cannot tell); `unmute` turns it off.
    PanicMuteNotice (const GraphViewTheme& theme, std::function<bool()> isMuted, std::function<void()> unmute);
    // The same card for another switch that silences or dries the output (DSP off), with its
    // own texts; shown below `above` while that one is shown.
    PanicMuteNotice (const GraphViewTheme& theme, std::function<bool()> isOn, std::function<void()> turnOff,
                     const char* text, const char* buttonText, const PanicMuteNotice* above);
    ~PanicMuteNotice() override;

    // Shows or hides the card by the switch's state and places it at the top centre of its parent.
    void refresh();

    [[nodiscard]] juce::TextButton& getUnmuteButton() noexcept { return unmuteButton; }

    static constexpr const char* noticeText = "Output muted (Panic Mute Output)";
    static constexpr const char* unmuteText = "Unmute";
    // The same card for DSP switched off ("Kill DSP" on), which leaves the output dry.
    static constexpr const char* dspOffText = "DSP off: output is dry (Disable DSP)";
    static constexpr const char* dspOnText = "Enable";

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override { refresh(); }

    const GraphViewTheme& theme;
    std::function<bool()> isMuted;
    const char* text = noticeText;
    const PanicMuteNotice* above = nullptr;
    juce::TextButton unmuteButton { unmuteText };
};

} // namespace Quorvane::Nimbrel::UI
