#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// What the plug-in and its background decoder program (`nimbrel_background_decoder`, installed in
// the bundle beside the plug-in) say to each other over the child's standard input and output.
// Numbers are in the machine's own byte order: both ends are built together.
//
// The request, on the child's input: the MIME type's length (u32) and its bytes, the data's
// length (u64) and its bytes. The answer, on its output: `answerImage`, the width and height
// (u32 each) and the rows of premultiplied ARGB pixels, 4 bytes each in the framework's pixel
// layout, top row first; or `answerProblem`, the reason's length (u32) and its UTF-8 bytes.
// Anything else (nothing at all, a cut answer, a size beyond the caps) is no answer.

inline constexpr std::uint8_t backgroundDecoderAnswerImage = 1;
inline constexpr std::uint8_t backgroundDecoderAnswerProblem = 2;

inline constexpr std::size_t backgroundDecoderMaximumMimeBytes = 256;
// The import's own cap on a file, with room: no asset of a patch is larger once decoded from Base64.
inline constexpr std::uint64_t backgroundDecoderMaximumDataBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t backgroundDecoderMaximumProblemBytes = 4096;

// The program's file name, next to the plug-in's shared object (or a test's executable).
inline constexpr const char* backgroundDecoderProgramName = "nimbrel_background_decoder";

} // namespace Quorvane::Nimbrel::UI
