#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// The numbered problem list of the load and save reports: "\n\nProblems:", then one entry per
// issue after a blank line ("[scope] " when there is a scope, the issue's text, and its detail
// message on the next line indented by three spaces), at most 64 entries and then a line with the
// number left out. Empty when there are no issues. `textOf` gives an issue's text by its kind.
template <typename Issue, typename TextOf>
[[nodiscard]] juce::String formatProblemList (const std::vector<Issue>& issues, TextOf textOf)
{
    constexpr std::size_t listedProblemLimit = 64;

    if (issues.empty())
        return {};

    juce::String text ("\n\nProblems:");
    const auto listed = std::min (issues.size(), listedProblemLimit);

    for (std::size_t i = 0; i < listed; ++i)
    {
        const auto& issue = issues[i];
        text << "\n\n" << juce::String (static_cast<juce::int64> (i + 1)) << ". ";
        if (! issue.scope.empty())
            text << "[" << juce::String (issue.scope) << "] ";
        text << textOf (issue);
        if (! issue.message.empty())
            text << "\n   " << juce::String (issue.message);
    }

    if (issues.size() > listedProblemLimit)
        text << "\n\n...and " << juce::String (static_cast<juce::int64> (issues.size() - listedProblemLimit))
             << " more problems.";
    return text;
}

} // namespace Quorvane::Nimbrel::Plugin
