#pragma once

#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <atomic>
#include <cstdint>
#include <sys/types.h>

namespace Quorvane::Nimbrel::UI
{

//==============================================================================
// Every background image the plug-in shows is decoded in a child process: the decoder program
// `nimbrel_background_decoder`, installed beside the plug-in's shared object (in the bundle's
// Contents/<architecture>/) and found from the plug-in's own path. A decoder can crash, overflow
// its stack, abort or take all the memory and time it is given on a hostile file; in a child
// none of that reaches the host, and the child's end is an answer like any other.
//
// The child is started with the shared launcher (processors/files/ChildProcessLaunch.h): its
// standard input and output are its only descriptors (socket pairs), its working folder is a
// private empty one made for it and removed after it, its environment holds only HOME and LANG,
// and it has an address-space limit (`backgroundDecoderAddressSpaceBytes`) and a CPU-time limit
// of its own. The caller watches it: past `cpuBudgetSeconds` of the child's CPU time, or
// `waits.silenceSeconds` without a byte moving between the two, or `waits.deadlineSeconds` after
// it started, or at a malformed answer, or when `stop` is set, the child is killed with SIGKILL and
// reaped before the call returns. So no decode outlives the call.
//
// A failure of the image (not a stop) is remembered for the process's life by the SHA-256 of the
// data and its type: the same bytes are answered with the same reason at once, without a child, so
// an image that fails is not decoded again each time an editor opens. An answer that says nothing
// about the image is given with `tryAgainLater` and not remembered, its reason saying whose fault
// it was: a child still within its CPU budget at the silence limit or the deadline (the machine
// was too busy to run it, or the decoder stopped), a child ended by a signal that neither it nor
// its limits sent (the system's out-of-memory killer, say), and a decoder that could not be
// started (no process to be had, or an installation fault).
//
// Any thread but the message and render threads (it blocks until the answer). The thread that
// calls it must live until it returns: the child is killed if that thread ends.

// What the child's address space may grow to: the largest image (64 MiB), the reader's budget
// (256 MiB), the SVG rasteriser's raster and surfaces, the program and its libraries, with room.
inline constexpr std::uint64_t backgroundDecoderAddressSpaceBytes = 1536ull * 1024ull * 1024ull;

// How long a child may go without a byte moving to it or from it, whatever CPU time it takes: one
// that waits for nothing this long is stuck. (On a machine so loaded that a real decode is silent
// this long, the answer says so and the image is tried again later.)
inline constexpr double backgroundDecoderSilenceSeconds = 30.0;

// How long a decode may take from the child's start however often it speaks: one that sends a byte
// now and then is answered too. Twice the silence limit: a real decode is silent while it works
// and then sends its answer at once.
inline constexpr double backgroundDecoderDeadlineSeconds = 60.0;

// How long a decode waits for its child whatever CPU time the child takes (tests shorten them).
struct BackgroundDecoderWaits
{
    double silenceSeconds = backgroundDecoderSilenceSeconds;
    double deadlineSeconds = backgroundDecoderDeadlineSeconds;
};

struct BackgroundChildDecode
{
    BackgroundDecodeResult result;
    bool stopped = false;   // `stop` was set: no answer, nothing remembered
    // A failure that is not the image's (see above): not remembered, worth trying again when the
    // image is shown again.
    bool tryAgainLater = false;
};

[[nodiscard]] BackgroundChildDecode decodeBackgroundInChildProcess (const void* data, std::size_t size, const juce::String& mimeType,
                                                                    double cpuBudgetSeconds, const std::atomic<bool>* stop = nullptr,
                                                                    const BackgroundDecoderWaits& waits = {});

// The same for a stored asset (its Base64 data decoded here first).
[[nodiscard]] BackgroundChildDecode decodeFrontPanelBackgroundAssetInChildProcess (const Serialization::FrontPanelAsset& asset,
                                                                                   double cpuBudgetSeconds,
                                                                                   const std::atomic<bool>* stop = nullptr,
                                                                                   const BackgroundDecoderWaits& waits = {});

// The answer for a child that ended on its own without a whole answer, from its wait status and
// the CPU time it used: past its budget, SIGXCPU or SIGKILL came from its CPU-time limit and the
// image takes too long; a signal it brings on itself (a crash, an abort, its memory limit's failed
// allocation) or an exit means the image could not be drawn; any other signal came from outside
// and says nothing about the image.
[[nodiscard]] BackgroundChildDecode answerForBackgroundDecoderEnd (int waitStatus, double cpuSecondsUsed, double cpuBudgetSeconds);

// The decoder program beside the code of this process that calls it (the plug-in's shared object,
// or a test's executable); a file that may not exist.
[[nodiscard]] juce::File findBackgroundDecoderProgram();

// Removes the empty decode folders in `parent` that processes no longer running made (a host
// killed during a decode leaves its child's folder behind). The first decode of a process does it
// for the temporary folder.
void removeBackgroundDecodeFoldersOfEndedProcesses (const juce::File& parent);

//==============================================================================
// For tests and diagnostics.

// Children started and not yet reaped, over the whole process.
[[nodiscard]] int getRunningBackgroundDecoderCount() noexcept;
// Children started so far, and the process id of the last one.
[[nodiscard]] std::int64_t getStartedBackgroundDecoderCount() noexcept;
[[nodiscard]] pid_t getLastBackgroundDecoderProcessId() noexcept;
// Forgets the failures remembered so far.
void forgetBackgroundDecodeFailures();
// Decodes started after this run `program` instead of the decoder beside this code (a test's
// stand-in); an empty File goes back to that one.
void useBackgroundDecoderProgram (const juce::File& program);

} // namespace Quorvane::Nimbrel::UI
