/*
 * Converts the editor layout to and from its tree, words the reports about saving and restoring,
 * and passes pending texts to the editor. The layout writer leaves out values that mean "not set",
 * and the reader applies the same range tests, so such values return as defaults. Save failures go
 * through two texts under one lock: the last one reported, which suppresses repeats, and the one
 * still waiting to be shown.
 */
#include "plugin/SessionState.h"

#include "plugin/ProblemListText.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    const juce::Identifier idPreferencesWidth { "preferences-editor-width" };
    const juce::Identifier idPreferencesHeight { "preferences-editor-height" };
    const juce::Identifier idViewMode { "editor-view-mode" };
    const juce::Identifier idDockVisible { "module-browser-dock-visible" };
    const juce::Identifier idShowBadges { "show-badges" };
    // Indexed by view number and built into the stored size keys. Changing a word or the order
    // would make sizes in saved sessions go unread or land on another view.
    const char* const viewWords[EditorLayout::viewCount] { "operate", "layout", "graph", "presets" };

    // View 2 with "width" gives "editor-graph-width". `view` must lie in 0 to `viewCount` - 1, as
    // it indexes the words unchecked.
    juce::Identifier viewSizeKey (int view, const char* side)
    {
        return juce::String ("editor-") + viewWords[view] + "-" + side;
    }

    std::int32_t intProperty (const juce::ValueTree& tree, const juce::Identifier& key, std::int32_t fallback)
    {
        const auto* value = tree.getPropertyPointer (key);
        if (value == nullptr || ! (value->isInt() || value->isInt64() || value->isDouble() || value->isBool()))
            return fallback;

        const auto number = static_cast<double> (*value);
        // NaN and infinities have no integer value, so they take the fallback like a value of the
        // wrong kind.
        if (! std::isfinite (number))
            return fallback;
        // Limited while still a double, because casting an out-of-range double to an integer is
        // undefined. 3000000000.0 becomes 2147483647, and 700.9 is cut to 700.
        return static_cast<std::int32_t> (juce::jlimit (-2147483648.0, 2147483647.0, number));
    }

    bool boolProperty (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
    {
        const auto* value = tree.getPropertyPointer (key);
        if (value == nullptr || ! (value->isBool() || value->isInt() || value->isInt64() || value->isDouble()))
            return fallback;
        // A number other than zero counts as true, so a flag stored as 1 or 1.0 reads the same as
        // a stored bool.
        return static_cast<bool> (*value);
    }

    juce::String cableText (const std::string& from, const std::string& to)
    {
        return juce::String (from) + " -> " + juce::String (to);
    }

    juce::String writeIssueText (const Serialization::GraphStateWriteIssue& issue)
    {
        using Kind = Serialization::GraphStateWriteIssueKind;
        const auto cable = cableText (issue.sourceEndpoint, issue.targetEndpoint);

        switch (issue.kind)
        {
            case Kind::graphUnavailable: return "The graph is unavailable.";
            case Kind::nodeNotSerializable: return "A graph node is not serializable.";
            case Kind::sourceModuleMissing: return "Connection source module is missing: " + cable;
            case Kind::targetModuleMissing: return "Connection target module is missing: " + cable;
            case Kind::sourcePinNotSerializable: return "Connection source pin cannot be serialized: " + cable;
            case Kind::targetPinNotSerializable: return "Connection target pin cannot be serialized: " + cable;
        }
        // Reached only by a kind outside the cases above. The switch has no default, so compilers
        // that check enum switches can point out a kind added later.
        return {};
    }
} // namespace

//==============================================================================
juce::ValueTree writeEditorLayoutTree (const EditorLayout& layout)
{
    juce::ValueTree ui (SessionTreeIds::ui);
    ui.setProperty (idPreferencesWidth, layout.preferencesEditorWidth, nullptr);
    ui.setProperty (idPreferencesHeight, layout.preferencesEditorHeight, nullptr);

    // The unset mode -1 is not written; the reader then finds no property and keeps -1.
    if (layout.editorViewMode >= 0 && layout.editorViewMode < EditorLayout::viewCount)
        ui.setProperty (idViewMode, layout.editorViewMode, nullptr);

    ui.setProperty (idDockVisible, layout.moduleBrowserDockVisible, nullptr);

    for (int view = 0; view < EditorLayout::viewCount; ++view)
    {
        const auto& size = layout.editorWindowSizes[static_cast<std::size_t> (view)];
        // A size is stored as a pair or not at all, so 0 x 0 leaves no keys behind.
        if (size.width > 0 && size.height > 0)
        {
            ui.setProperty (viewSizeKey (view, "width"), size.width, nullptr);
            ui.setProperty (viewSizeKey (view, "height"), size.height, nullptr);
        }
    }

    ui.setProperty (idShowBadges, layout.showBadges, nullptr);
    return ui;
}

EditorLayout readEditorLayoutTree (const juce::ValueTree& ui)
{
    EditorLayout layout;
    if (! ui.isValid())
        return layout;

    // These fallbacks repeat the defaults in `EditorLayout`; change them together, or an invalid
    // tree and a tree without the property would give different sizes.
    layout.preferencesEditorWidth = intProperty (ui, idPreferencesWidth, 700);
    layout.preferencesEditorHeight = intProperty (ui, idPreferencesHeight, 400);

    // The fallback -1 fails the range test, so a missing mode and an out-of-range one, such as 4,
    // both leave the member at -1.
    if (const auto mode = intProperty (ui, idViewMode, -1); mode >= 0 && mode < EditorLayout::viewCount)
        layout.editorViewMode = mode;

    layout.moduleBrowserDockVisible = boolProperty (ui, idDockVisible, true);

    for (int view = 0; view < EditorLayout::viewCount; ++view)
    {
        // The fallback 0 makes a missing side fail the test below: a width of 800 without a height
        // leaves that view at 0 x 0.
        const auto width = intProperty (ui, viewSizeKey (view, "width"), 0);
        const auto height = intProperty (ui, viewSizeKey (view, "height"), 0);
        if (width > 0 && height > 0)
            layout.editorWindowSizes[static_cast<std::size_t> (view)] = { width, height };
    }

    layout.showBadges = boolProperty (ui, idShowBadges, true);
    return layout;
}

//==============================================================================
juce::String formatGraphSaveFailureReport (const Serialization::GraphStateWriteResult& result, bool previousGraphKept)
{
    juce::String text ("Nimbrel refused to replace the cached DAW graph state because the live graph could not be "
                       "serialized completely.");
    text << (previousGraphKept ? "\n\nThe previous known-good graph state was preserved."
                               : "\n\nNo previous graph cache was available, so Nimbrel kept the partial candidate as a "
                                 "last-resort state.");
    text << "\n\nSerialized modules: " << result.modulesWritten << " / " << result.moduleCount
         << "\nSerialized connections: " << result.connectionsWritten << " / " << result.connectionCount;
    text << formatProblemList (result.issues, writeIssueText);
    text << "\n\nThe graph revision remains unsaved. Export a diagnostic bundle before closing the project.";
    return text;
}

bool sessionRestoreNeedsReport (const Serialization::GraphLoadReport& report)
{
    // The counts are compared as well as the issue list, so a restore of 30 out of 31 declared
    // connections is reported even when no issue was recorded.
    return ! report.issues.empty() || ! report.published || report.modulesRestored != report.modulesDeclared
           || report.connectionsRestored != report.connectionsDeclared;
}

//==============================================================================
bool SessionNotices::reportSaveFailure (const juce::String& text)
{
    const auto trimmed = text.trim();
    const std::scoped_lock lock (saveFailureLock);

    // Compared with the last reported text, not with the waiting one, so a repeat stays suppressed
    // after the editor has taken the notice. Only one text is remembered: of A, B, A in turn, the
    // second A is queued again.
    if (trimmed.isEmpty() || trimmed == lastReported)
        return false;

    lastReported = trimmed;
    pendingSaveFailure = trimmed;
    return true;
}

void SessionNotices::clearSaveFailure (bool alsoPendingNotice)
{
    const std::scoped_lock lock (saveFailureLock);
    // Forgetting the last text lets the same failure be reported again if it comes back. A notice
    // not yet shown survives unless the caller drops it too.
    lastReported = {};
    if (alsoPendingNotice)
        pendingSaveFailure = {};
}

juce::String SessionNotices::takePendingSaveFailure()
{
    const std::scoped_lock lock (saveFailureLock);
    // Read and emptied under one lock, so two callers cannot both show the notice. `lastReported`
    // stays, which keeps repeats suppressed.
    return std::exchange (pendingSaveFailure, {});
}

juce::String SessionNotices::lastReportedSaveFailure() const
{
    const std::scoped_lock lock (saveFailureLock);
    return lastReported;
}

void SessionNotices::postLoadReport (const juce::String& text)
{
    const std::scoped_lock lock (loadReportLock);
    // There is one slot: a newer report replaces one not yet taken, and an empty text clears it.
    pendingLoadReport = text;
}

juce::String SessionNotices::takePendingLoadReport()
{
    const std::scoped_lock lock (loadReportLock);
    return std::exchange (pendingLoadReport, {});
}

} // namespace Quorvane::Nimbrel::Plugin
