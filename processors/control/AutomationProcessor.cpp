/*
 * Names, pins and copies a host automation module; the automation behaviour itself lies in the
 * base class, as the methods here only fill in its hooks.
 */
#include "processors/control/AutomationProcessor.h"

#include "engine/NodeNames.h"

namespace Quorvane::Nimbrel::Processors
{

AutomationProcessor::AutomationProcessor (Loomwork::Graph* owner) : HostAutomationSourceProcessor (owner) {}

std::string AutomationProcessor::displayName() const { return "Automation"; }
std::string AutomationProcessor::typeName() const { return std::string (registeredTypeName); }

std::string AutomationProcessor::shortName() const
{
    const auto& name = getAutomationName();
    return name.empty() ? std::string ("Automation") : name;
}

void AutomationProcessor::createPins()
{
    addBuiltinOutputPin (Loomwork::PinKind::parameter);
}

std::shared_ptr<Loomwork::NodeProcessor> AutomationProcessor::clone() const
{
    // Host settings are copied in before initialiseNewNode runs on the copy.
    auto copy = std::make_shared<AutomationProcessor> (ownerGraph);
    copyHostAutomationSettingsTo (*copy);
    Loomwork::initialiseNewNode (*copy);
    copy->muted = muted;

    // A node may have no graph, so the notification goes out only when there is one.
    if (ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::nodeStateChanged });

    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
