#include "plugin/AudioPluginAudioProcessor.h"

namespace Quorvane::Nimbrel::Plugin
{

using Serialization::GraphLoadIssue;
using Serialization::GraphLoadIssueKind;
using Serialization::GraphLoadReport;
using Serialization::GraphLoadSource;

namespace
{
    constexpr std::size_t maximumListedProblems = 64;

    juce::String sourceLabel (GraphLoadSource source)
    {
        switch (source)
        {
            case GraphLoadSource::sourceGraph: return "Graph";
            case GraphLoadSource::sourceFactoryPreset: return "Factory preset";
            case GraphLoadSource::sourcePatch: return "Patch";
            case GraphLoadSource::sourceHostState: return "DAW/session state";
            case GraphLoadSource::sourceSubmodule: return "Submodule";
        }

        return {};
    }

    juce::String issueText (const GraphLoadIssue& issue)
    {
        const auto module = juce::String ("\"") + juce::String (issue.module) + "\"";
        const auto cable = juce::String (issue.sourceEndpoint) + " -> " + juce::String (issue.targetEndpoint);

        switch (issue.kind)
        {
            case GraphLoadIssueKind::invalidGraphData: return "Invalid graph data.";
            case GraphLoadIssueKind::moduleUnavailable: return "Module " + module + " is unavailable.";
            case GraphLoadIssueKind::moduleNotRestored: return "Module " + module + " could not be restored.";
            case GraphLoadIssueKind::sourceModuleMissing: return "Connection source module is missing: " + cable;
            case GraphLoadIssueKind::targetModuleMissing: return "Connection target module is missing: " + cable;
            case GraphLoadIssueKind::sourcePinMissing: return "Connection source pin is missing: " + cable;
            case GraphLoadIssueKind::targetPinMissing: return "Connection target pin is missing: " + cable;
            case GraphLoadIssueKind::connectionRejected: return "Connection was rejected: " + cable;
            case GraphLoadIssueKind::descriptorModuleMissing:
                return "Editor descriptor refers to missing module " + module + ".";
        }

        return {};
    }
} // namespace

juce::String AudioPluginAudioProcessor::formatGraphLoadReport (const GraphLoadReport& report)
{
    auto label = juce::String (report.name).trim();
    if (label.isEmpty())
        label = sourceLabel (report.sourceKind);

    const auto problemCount = report.issues.size();
    juce::String text;

    if (! report.published)
        text << label << " could not be restored.";
    else
        text << label << " loaded with " << juce::String (problemCount) << " problem" << (problemCount == 1 ? "." : "s.");

    text << "\n\nRestored modules: " << report.modulesRestored << " / " << report.modulesDeclared
         << "\nRestored connections: " << report.connectionsRestored << " / " << report.connectionsDeclared;

    if (problemCount == 0)
        return text;

    text << "\n\nProblems:";

    for (std::size_t i = 0; i < std::min (problemCount, maximumListedProblems); ++i)
    {
        const auto& issue = report.issues[i];
        text << "\n\n" << juce::String (i + 1) << ". ";

        if (! issue.scope.empty())
            text << "[" << juce::String (issue.scope) << "] ";

        text << issueText (issue);

        if (! issue.message.empty())
            text << "\n   " << juce::String (issue.message);
    }

    if (problemCount > maximumListedProblems)
        text << "\n\n...and " << juce::String (problemCount - maximumListedProblems) << " more problems.";

    return text;
}

} // namespace Quorvane::Nimbrel::Plugin
