#pragma once

#include "processors/control/ControlBindingCell.h"
#include "processors/control/ControlSourceInterfaces.h"

namespace Quorvane::Nimbrel::Processors
{

// The single parameter-kind output of a control module and the runtime slot it is bound to.
// The pin is declared on the message thread before the module joins a graph and never changes
// afterwards; the binding is written by the compiler thread and read by any thread without a
// lock, so a publish from the audio thread never waits.
class ControlOutputPort
{
public:
    void declare (Loomwork::NodeProcessor& module) { pin = module.addBuiltinOutputPin (Loomwork::PinKind::parameter); }
    void declareIn (Loomwork::NodeProcessor& module, const Uuid& pinGroup) { pin = module.addOutputPin (Loomwork::PinKind::parameter, pinGroup); }
    void declareNamed (Loomwork::NodeProcessor& module, const std::string& key, const std::string& displayName)
    {
        pin = module.addPin (Loomwork::PinDirection::output, module.builtinOutputPinGroup (Loomwork::PinKind::parameter),
                             Loomwork::PinKind::parameter, key, displayName);
    }

    [[nodiscard]] bool isPin (const Uuid& id) const noexcept { return ! pin.is_nil() && id == pin; }
    [[nodiscard]] const Uuid& pinId() const noexcept { return pin; }

    void bind (const Uuid& id, const ControlOutputBinding& binding)
    {
        if (isPin (id))
            cell.write (binding);
    }

    void clear() { cell.write ({}); }
    void unbind (const void* runtime) { cell.replaceIfBoundTo (runtime, {}); }

    // Sends a value to the bound slot; does nothing while unbound. Any thread, no allocation.
    void publish (std::int32_t origin, float value) const noexcept { cell.read().publish (origin, value); }

    [[nodiscard]] ControlOutputBinding binding() const noexcept { return cell.read(); }

private:
    Uuid pin;
    ControlBindingCell<ControlOutputBinding> cell;
};

// A control source with one output: binding, clearing and unbinding go to its port.
class SingleOutputControlSource : public ICompiledControlSource
{
public:
    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override { output.bind (pinId, binding); }
    void clearControlOutputBindings() override { output.clear(); }
    void unbindRuntime (const void* runtime) override { output.unbind (runtime); }

    [[nodiscard]] const ControlOutputPort& outputPort() const noexcept { return output; }

protected:
    ControlOutputPort output;
};

} // namespace Quorvane::Nimbrel::Processors
