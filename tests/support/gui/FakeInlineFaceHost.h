/*
 * Logs each request of an inline face in a list of its kind, in call order, and carries none of
 * them out: parameters, modules and the graph stay as they were. The lists are separate, so the
 * order between requests of different kinds is not kept. A test sets hookAnswer beforehand to
 * choose how the face sees its hook runs end.
 */
#pragma once

// A stand-in for the graph view as an inline face sees it: it records what the face asks for.

#include "ui/components/InlineFaceHost.h"
#include "ui/graph_view/GraphEditAction.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel::test
{

class FakeInlineFaceHost final : public Quorvane::Nimbrel::UI::InlineFaceHost
{
public:
    struct SubmittedChanges
    {
        Quorvane::Loomwork::NodeProcessor* module = nullptr;
        std::vector<Quorvane::Nimbrel::UI::ParameterValueChange> changes;
    };
    struct HookRun
    {
        Quorvane::Loomwork::NodeProcessor* module = nullptr;
        std::vector<std::string> parameterIds;
    };

    void openSubmoduleEditor (Quorvane::Nimbrel::Processors::SubmoduleProcessor& submodule) override
    {
        openedSubmodules.push_back (&submodule);
    }
    void submitParameterChanges (Quorvane::Loomwork::NodeProcessor* module,
                                 std::vector<Quorvane::Nimbrel::UI::ParameterValueChange> changes, bool) override
    {
        submittedChanges.push_back ({ module, std::move (changes) });
    }
    bool runParameterHookUndoable (Quorvane::Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds) override
    {
        hookRuns.push_back ({ module, parameterIds });
        // The run is logged before the answer is given, so a refused one (hookAnswer false) still
        // appears in hookRuns.
        return hookAnswer;
    }
    void submitGraphEditAction (std::unique_ptr<Quorvane::Nimbrel::UI::GraphEditAction> action) override
    {
        // Only the name is kept, as the action is destroyed on return without being performed. A
        // null action adds an empty name, so the list's size equals the number of calls.
        submittedActionNames.push_back (action != nullptr ? action->getName() : juce::String());
    }

    std::vector<Quorvane::Nimbrel::Processors::SubmoduleProcessor*> openedSubmodules;
    std::vector<SubmittedChanges> submittedChanges;
    std::vector<HookRun> hookRuns;
    bool hookAnswer = true;
    std::vector<juce::String> submittedActionNames;
};

} // namespace nimbrel::test
