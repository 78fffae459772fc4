#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// What the editor shows. Operate and Layout are the two front-panel modes; the preset browser
// needs the canvas renderer.
enum class EditorViewMode : std::int32_t
{
    operate = 0,
    layout = 1,
    editGraph = 2,
    presetBrowser = 3
};

} // namespace Quorvane::Nimbrel::UI
