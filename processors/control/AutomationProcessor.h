#pragma once

#include "processors/control/HostAutomationSourceProcessor.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The plain host automation module: one parameter-kind output that carries the host slot's or
// the MIDI binding's value, scaled into the module's range. It is no control source; its output
// receives values only from the automation and MIDI binding tables.
class AutomationProcessor final : public HostAutomationSourceProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "AutomationProcessor";

    explicit AutomationProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
};

} // namespace Quorvane::Nimbrel::Processors
