#pragma once

namespace Quorvane::Nimbrel::Processors
{

// A control source whose output moves in steps set by its "step" parameter. The document
// writers only test for this interface; the operations arrive with the control modules.
class ISteppable
{
public:
    virtual ~ISteppable() = default;
};

// A module fed by one of the host's automation slots (automation module, macro and switch
// knobs). The document writers only test for this interface; the operations arrive with the
// automation modules.
class IHostAutomationSource
{
public:
    virtual ~IHostAutomationSource() = default;
};

} // namespace Quorvane::Nimbrel::Processors
