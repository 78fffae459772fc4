#pragma once

#include "engine/Utf8TextCut.h"

namespace Quorvane::Nimbrel::UI
{

// The editor cuts texts for its fixed ImGui buffers with the engine's code-point-safe cut.
using Loomwork::cutUtf8ToBytes;

} // namespace Quorvane::Nimbrel::UI
