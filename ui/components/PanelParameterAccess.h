#pragma once

#include "engine/NodeProcessor.h"
#include "ui/components/NumberTexts.h"

#include <cstdint>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// How the module panels read and write their own module's parameters: a missing module or
// parameter is never an error (the read gives the fallback, the write changes nothing), and a
// write that moved the value is dispatched as the user's edit.

[[nodiscard]] inline Loomwork::Parameter* panelParameter (Loomwork::NodeProcessor* module, std::string_view key)
{
    return module != nullptr ? module->findParameter (key) : nullptr;
}

[[nodiscard]] inline juce::var panelParameterVar (Loomwork::NodeProcessor* module, std::string_view key)
{
    return parameterValueToVar (panelParameter (module, key));
}

[[nodiscard]] inline float panelFloat (Loomwork::NodeProcessor* module, std::string_view key, float fallback)
{
    const auto* parameter = panelParameter (module, key);
    return parameter != nullptr ? parameter->value.load() : fallback;
}

[[nodiscard]] inline std::int32_t panelInt (Loomwork::NodeProcessor* module, std::string_view key, std::int32_t fallback)
{
    const auto* parameter = panelParameter (module, key);
    return parameter != nullptr ? parameter->intValue.load() : fallback;
}

inline bool setPanelFloat (Loomwork::NodeProcessor* module, std::string_view key, float value)
{
    auto* parameter = panelParameter (module, key);

    if (parameter == nullptr || ! parameter->setFloatValue (value))
        return false;

    module->dispatchParameterChange (parameter, Loomwork::ChangeOrigin::userEdit);
    return true;
}

inline bool setPanelInt (Loomwork::NodeProcessor* module, std::string_view key, std::int32_t value)
{
    auto* parameter = panelParameter (module, key);

    if (parameter == nullptr || ! parameter->setIntValue (value))
        return false;

    module->dispatchParameterChange (parameter, Loomwork::ChangeOrigin::userEdit);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
