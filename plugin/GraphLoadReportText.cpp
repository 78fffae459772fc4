/*
 * Turns the result of a graph load into one block of text for the user. The report is only read
 * and nothing is kept between calls. The public function picks a label, writes the headline and
 * counts, then hands the issues to the shared problem list formatter with a callback that words a
 * single issue.
 */
#include "plugin/GraphLoadReportText.h"

#include "plugin/ProblemListText.h"

namespace Quorvane::Nimbrel::Plugin
{

using Serialization::GraphLoadIssue;
using Serialization::GraphLoadIssueKind;
using Serialization::GraphLoadReport;
using Serialization::GraphLoadSource;

namespace
{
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

        // Reached only by a value outside the listed enumerators, which leaves the label empty.
        return {};
    }

    juce::String issueText (const GraphLoadIssue& issue)
    {
        // Both fragments are built before the kind is known, and each message uses at most one of
        // them, so an issue may leave the other's fields empty.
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
            case GraphLoadIssueKind::referenceNotFollowed:
                return "A reference to module " + module + " could not follow its new name.";
            case GraphLoadIssueKind::patchInformationCut: return "The patch information was shortened.";
        }

        return {};
    }
} // namespace

juce::String formatGraphLoadReport (const GraphLoadReport& report)
{
    // Trimming comes before the test, so a name of blanks alone counts as missing: "  " from a
    // patch source becomes "Patch".
    auto label = juce::String (report.name).trim();
    if (label.isEmpty())
        label = sourceLabel (report.sourceKind);

    const auto problemCount = static_cast<juce::int64> (report.issues.size());
    juce::String text;

    // The published flag alone picks the headline, not the issue count. A published "Lead" with
    // one issue reads "Lead loaded with 1 problem.", and with none "0 problems."
    if (! report.published)
        text << label << " could not be restored.";
    else
        text << label << " loaded with " << juce::String (problemCount) << " problem" << (problemCount == 1 ? "." : "s.");

    text << "\n\nRestored modules: " << report.modulesRestored << " / " << report.modulesDeclared
         << "\nRestored connections: " << report.connectionsRestored << " / " << report.connectionsDeclared;

    return text + formatProblemList (report.issues, issueText);
}

} // namespace Quorvane::Nimbrel::Plugin
