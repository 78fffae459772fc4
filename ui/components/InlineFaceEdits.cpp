/*
 * Carries a parameter change made in an inline face through to the module and its listeners. Both
 * setters share one template and differ only in the typed write they pass to it; the template
 * finds the parameter, reports the edit, writes, and then calls dispatchInlineChange. A missing
 * parameter or a write that returns false ends the sequence before any listener is told.
 */
#include "ui/components/InlineFaceEdits.h"

#include "engine/NodeProcessor.h"
#include "ui/canvas/GraphCanvasComponent.h"

#include <juce_events/juce_events.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    template <typename Write>
    bool setInlineValue (const InlineEditorContext& context, Loomwork::NodeProcessor& module, const std::string& key,
                         bool mayStart, Write&& write)
    {
        // An empty key skips the lookup and is treated like an unknown parameter.
        auto* parameter = key.empty() ? nullptr : module.findParameter (key);

        if (parameter == nullptr)
            return false;

        // Reported while the parameter still holds its old value: the canvas keeps it as the
        // undo step's starting point.
        if (const auto shared = module.weak_from_this().lock(); shared != nullptr && context.canvas != nullptr)
            context.canvas->recordInlineParameterEdit (shared, key, *parameter, mayStart);

        if (! write (*parameter))
            return false;

        dispatchInlineChange (module, key);
        return true;
    }
} // namespace

bool setInlineFloat (const InlineEditorContext& context, Loomwork::NodeProcessor& module, const std::string& key,
                     float value, bool mayStart)
{
    return setInlineValue (context, module, key, mayStart,
                           [value] (Loomwork::Parameter& parameter) { return parameter.setFloatValue (value); });
}

bool setInlineInt (const InlineEditorContext& context, Loomwork::NodeProcessor& module, const std::string& key,
                   std::int32_t value, bool mayStart)
{
    return setInlineValue (context, module, key, mayStart,
                           [value] (Loomwork::Parameter& parameter) { return parameter.setIntValue (value); });
}

void dispatchInlineChange (Loomwork::NodeProcessor& module, const std::string& key)
{
    // Holds a weak reference and its own copy of the key because it may run after the caller has
    // returned. The parameter is looked up again then, so no pointer to it is kept across the
    // wait.
    const auto tell = [weakModule = module.weak_from_this(), key]
    {
        if (const auto alive = weakModule.lock())
            if (auto* parameter = alive->findParameter (key))
                alive->dispatchParameterChange (parameter, Loomwork::ChangeOrigin::userEdit);
    };

    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message manager there is no queue to post to, so the change is delivered on the
    // calling thread.
    if (manager == nullptr || manager->isThisTheMessageThread())
        tell();
    else
        juce::MessageManager::callAsync (tell);
}

} // namespace Quorvane::Nimbrel::UI
