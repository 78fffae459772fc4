#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/NodeDescriptor.h"
#include "documents/PatchDocument.h"
#include "documents/VariantSet.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace Quorvane::Nimbrel::Plugin
{

// The editor layout the host stores in the "ui" child of its state.
struct EditorLayout
{
    static constexpr int viewCount = 4;   // operate, layout, edit graph, preset browser

    std::int32_t preferencesEditorWidth = 700;
    std::int32_t preferencesEditorHeight = 400;
    std::int32_t editorViewMode = -1;     // -1: no mode stored
    bool moduleBrowserDockVisible = true;
    std::array<Serialization::EditorViewSize, viewCount> editorWindowSizes {};   // 0 x 0: not set
    bool showBadges = true;

    friend bool operator== (const EditorLayout&, const EditorLayout&) = default;
};

[[nodiscard]] juce::ValueTree writeEditorLayoutTree (const EditorLayout& layout);
// `ui` may be invalid: then every value takes its default.
[[nodiscard]] EditorLayout readEditorLayoutTree (const juce::ValueTree& ui);

// Why the cached graph of the host state was not replaced, for the "Graph State Save Failed"
// alert. With `previousGraphKept` false the text says the partial tree was kept instead.
[[nodiscard]] juce::String formatGraphSaveFailureReport (const Serialization::GraphStateWriteResult& result,
                                                         bool previousGraphKept = true);

// True when a restore is worth telling the user about (the text is `formatGraphLoadReport`'s).
[[nodiscard]] bool sessionRestoreNeedsReport (const Serialization::GraphLoadReport& report);

inline constexpr const char* graphStateSaveFailedTitle = "Graph State Save Failed";

// Texts waiting for the editor: the save-failure alert (shown once per distinct text) and the
// last load report. Any thread; each text has its own lock, taken alone.
class SessionNotices
{
public:
    // Trimmed; ignored when empty or equal to the last reported text. True when it was queued.
    bool reportSaveFailure (const juce::String& text);
    void clearSaveFailure (bool alsoPendingNotice);
    [[nodiscard]] juce::String takePendingSaveFailure();
    [[nodiscard]] juce::String lastReportedSaveFailure() const;

    void postLoadReport (const juce::String& text);
    [[nodiscard]] juce::String takePendingLoadReport();

private:
    mutable std::mutex saveFailureLock;
    juce::String lastReported;
    juce::String pendingSaveFailure;

    mutable std::mutex loadReportLock;
    juce::String pendingLoadReport;
};

// What the processor keeps about the session besides the graph itself. Every member but
// `notices` is guarded by the processor's `stateMutex`.
struct SessionState
{
    juce::ValueTree hostState { "parameters-1.0.0" };
    std::uint64_t graphCacheRevision = 0;
    std::uint64_t frontPanelCacheRevision = 0;
    std::uint64_t instanceStateCacheRevision = 0;

    EditorLayout layout;
    Serialization::PatchDocument patchDocument;
    Serialization::NodeDescriptorMap nodeDescriptors;
    juce::String activeVariantName { "Default" };
    Serialization::VariantScopeState runtimeSeedScope;
    bool parkedValuesModified = false;
    juce::File currentPatchFile;

    SessionNotices notices;
};

// The state tree type and the names of its children.
namespace SessionTreeIds
{
    inline const juce::Identifier root { "parameters-1.0.0" };
    inline const juce::Identifier version { "version" };
    inline const juce::Identifier ui { "ui" };
    inline const juce::Identifier frontPanel { "frontPanel" };
    inline const juce::Identifier variantRuntime { "variantRuntime" };
    inline const juce::Identifier active { "active" };
    inline const juce::Identifier graph { "graph" };
    inline const juce::Identifier processorInstanceState { "processorInstanceState" };
    inline const juce::Identifier hostAutomation { "hostAutomation" };
    inline const juce::Identifier hostRuntime { "hostRuntime" };
    inline const juce::Identifier killDspOnTransportStop { "killDspOnTransportStop" };
    inline const juce::Identifier pluginMixFrozen { "pluginMixFrozen" };
} // namespace SessionTreeIds

} // namespace Quorvane::Nimbrel::Plugin
