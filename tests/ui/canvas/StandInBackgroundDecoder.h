#pragma once

// The stand-in decoder program (tests/support/canvas/StandInBackgroundDecoderMain.cpp), built beside
// the test executables: while a `StandInBackgroundDecoder` lives, every background decode starts
// it instead of the real decoder, and the data of a request is the stand-in's command ("hang",
// "image 4 4", ...). The failures remembered are forgotten on both sides of its life.

#include "ui/canvas/BackgroundDecoderProcess.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>

namespace nimbrel::test::background
{

struct StandInBackgroundDecoder
{
    StandInBackgroundDecoder()
    {
        Quorvane::Nimbrel::UI::useBackgroundDecoderProgram (program());
        Quorvane::Nimbrel::UI::forgetBackgroundDecodeFailures();
    }
    ~StandInBackgroundDecoder()
    {
        Quorvane::Nimbrel::UI::useBackgroundDecoderProgram ({});
        Quorvane::Nimbrel::UI::forgetBackgroundDecodeFailures();
    }
    StandInBackgroundDecoder (const StandInBackgroundDecoder&) = delete;
    StandInBackgroundDecoder& operator= (const StandInBackgroundDecoder&) = delete;

    static juce::File program()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("nimbrel_stand_in_background_decoder");
    }

    // A stored asset whose data is the stand-in's command.
    static Quorvane::Nimbrel::Serialization::FrontPanelAsset asset (const juce::String& id, const juce::String& command)
    {
        return { id, "image", "image/png", id + ".png", "", juce::Base64::toBase64 (command.toRawUTF8(), command.getNumBytesAsUTF8()) };
    }
};

// The command's decode in a child of the stand-in.
inline Quorvane::Nimbrel::UI::BackgroundChildDecode standInDecode (const juce::String& command, double cpuBudgetSeconds, double silenceSeconds,
                                                                   const std::atomic<bool>* stop = nullptr,
                                                                   double deadlineSeconds = Quorvane::Nimbrel::UI::backgroundDecoderDeadlineSeconds)
{
    return Quorvane::Nimbrel::UI::decodeBackgroundInChildProcess (command.toRawUTF8(), command.getNumBytesAsUTF8(), "image/png",
                                                                  cpuBudgetSeconds, stop, { silenceSeconds, deadlineSeconds });
}

inline bool processIsGone (pid_t pid)
{
    errno = 0;
    return pid > 0 && ::kill (pid, 0) == -1 && errno == ESRCH;
}

} // namespace nimbrel::test::background
