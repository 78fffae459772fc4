#pragma once

#include "engine/GraphTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Loomwork { class Graph; class NodeProcessor; }
namespace Quorvane::Nimbrel::Presets { struct ModuleCatalogEntry; struct PresetRecord; }
namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }

namespace Quorvane::Nimbrel::UI
{

class GraphEditAction;
class GraphViewComponent;
class NodeComponent;
struct CableMeterSnapshot;
struct ChannelMeterReadings;
struct GraphEditStateChange;
enum class EditorViewMode : std::int32_t;

// The scope path from the patch down to the shown graph, and whether it could be built.
struct ScopeBreadcrumbs
{
    std::vector<std::string> names;
    bool valid = false;
};

// The result of polling MIDI learn: kind (1..3) and number (0..127), and whether one was captured.
struct MidiLearnPoll
{
    std::pair<int, int> message;
    bool captured = false;
};

// Every way the graph view reaches the editor and the processor. The editor installs them after
// it built the view; each is optional, and every caller skips one that is empty and then behaves
// as if the editor had nothing to say (no selection shown, not modified, no title, ...). The view
// calls them on the message thread.
struct GraphViewHooks
{
    // Selection, metering and parameter reveal
    std::function<void (NodeComponent*)> onNodeSelected;
    std::function<std::shared_ptr<const CableMeterSnapshot>()> getCableMeterSnapshot;
    std::function<ChannelMeterReadings()> getChannelMeterReadings;
    std::function<void (NodeComponent*, Loomwork::Uuid)> revealParameterById;
    std::function<void (NodeComponent*, const std::string&)> revealParameterByName;
    std::function<void()> onRendererChanged;

    // Presets and MIDI learn
    std::function<void (const Presets::PresetRecord&)> loadPresetRecord;
    std::function<void (int channel)> beginMidiLearn;
    std::function<void()> cancelMidiLearn;
    std::function<MidiLearnPoll (int defaultKind, int defaultNumber)> pollMidiLearn;

    // Patch state
    std::function<bool()> isPatchStructurallyModified;
    std::function<bool()> isPatchModified;
    std::function<void (const Presets::ModuleCatalogEntry&, juce::Point<float> graphPosition)> insertLibraryModule;
    // Adds a module made from a saved submodule record at that graph position as one undoable step;
    // the new module's identity, or none when nothing was made (the owner shows why).
    std::function<std::optional<Loomwork::Uuid> (const Presets::PresetRecord&, juce::Point<float> graphPosition)> savedSubmoduleFactory;

    // Submodule scopes
    std::function<void (Processors::SubmoduleProcessor&)> onOpenSubmodule;
    std::function<ScopeBreadcrumbs()> getScopeBreadcrumbs;
    std::function<void()> navigateScopeUp;
    std::function<void (int level)> navigateToScope;

    // Document and window
    std::function<void (bool structural)> onDocumentChanged;
    std::function<void (EditorViewMode)> onViewModeChanged;
    std::function<void (bool visible)> onModuleDockVisibilityChanged;
    std::function<void()> fitEditorToFrontPanel;
    // Message thread: a new front-panel item grew the canvas; the editor grows its Operate size.
    std::function<void()> frontPanelCanvasGrown;
    std::function<void (const juce::String& frontPanelItemId)> revealNodeInScope;
    std::function<std::string()> getPatchTitleText;

    // Variants
    std::function<std::string()> getActiveVariantName;
    std::function<bool()> isActiveVariantModified;
    std::function<void (int index)> selectVariant;
    std::function<void()> saveCurrentAsVariant;
    std::function<void()> editVariant;
    std::function<void()> updateActiveVariant;
    std::function<void()> deleteActiveVariant;
    std::function<void()> applyVariantManagerChanges;
    std::function<void()> updateActiveVariantModules;
    std::function<void()> replaceActiveVariantModules;
    std::function<void()> revertToStoredVariant;
    std::function<bool (Loomwork::NodeProcessor&, const std::vector<std::string>& parameterIds)> runVariantParameterHook;
    // The variant commands with what the canvas's dialogs and popup hand over; each answers false
    // when the variant store refused.
    std::function<bool (const juce::String& name)> selectVariantNamed;
    std::function<bool (const juce::String& name, const juce::String& description, int captureMode)> saveVariantAs;
    std::function<bool (const juce::String& name, const juce::String& description,
                        const std::vector<Loomwork::Uuid>& members)> editActiveVariantWith;
    std::function<bool (const juce::StringArray& order, const juce::StringArray& deleted)> applyVariantOrder;

    // Edits and undo
    std::function<void (std::unique_ptr<GraphEditAction>, Loomwork::Graph*)> performEdit;
    std::function<void (GraphViewComponent&, const GraphEditStateChange&)> onGraphStateChange;
    std::function<void()> undoHook;
    std::function<void()> redoHook;
    std::function<bool()> canUndoHook;
    std::function<bool()> canRedoHook;
    std::function<std::string()> getUndoDescription;
    std::function<std::string()> getRedoDescription;
};

} // namespace Quorvane::Nimbrel::UI
