#pragma once

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/CanvasMessagePosting.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The automation manager's list of assignable controls: every module of a graph and of the
// graphs nested in it that is a host automation source. Slots run 0..63 and are shown as 1..64.
inline constexpr int automationSlotCount = 64;

struct AutomationControlRow
{
    std::shared_ptr<Loomwork::NodeProcessor> node;   // keeps the module alive while listed
    Processors::IHostAutomationSource* source = nullptr;
    Processors::HostAutomationSourceProcessor* processor = nullptr;   // null: skipped by MIDI edits
    std::string label;       // shown
    std::string detail;      // tooltip: path and type
    std::string searchKey;   // lower-case text the filters match
    std::optional<int> slot;
};

struct AutomationControlTexts
{
    std::string label;
    std::string detail;
    std::string searchKey;
};

// "Auto 001" .. "Auto 064" for slots 0..63.
[[nodiscard]] std::string automationSlotName (int slot);

// Lower case for the filters: ASCII A-Z become a-z, every other byte stays.
[[nodiscard]] std::string automationSearchLower (std::string_view text);

// The module's path below the listed graph: its name, after its enclosing submodules' paths.
[[nodiscard]] std::string automationNodePath (std::string_view prefix, std::string_view nodeName);

// A row's texts. The label is the path, or the short name, "  -  " and the path when the short
// name says something the node name does not.
[[nodiscard]] AutomationControlTexts automationControlTexts (std::string_view nodePath,
                                                            std::string_view nodeName,
                                                            std::string_view shortName,
                                                            std::string_view typeName);

// A slot a source reports, as the list holds it: none below 0, the last slot above it.
[[nodiscard]] std::optional<int> boundedAutomationSlot (std::optional<std::int32_t> slot) noexcept;

// Label case-insensitively, then detail byte for byte.
[[nodiscard]] bool automationRowPrecedes (const AutomationControlRow& a, const AutomationControlRow& b);

// Copies one graph's modules; a lock that cannot be taken throws `std::system_error`.
using AutomationModuleCopy = std::function<void (Loomwork::Graph&, std::vector<std::shared_ptr<Loomwork::NodeProcessor>>&)>;
// The copy the list uses: the graph's modules under its mutex.
void copyAutomationGraphModules (Loomwork::Graph& graph, std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& modules);

// Appends the rows of `graph` and, below each submodule's row place, of its inner graph, each
// graph's modules in case-insensitive name order. Each graph's mutex is held only while its
// modules are listed; nesting is followed as deep as a document may nest, each graph once.
// False when a graph could not be locked (the copy's system error is caught here, never passed
// on): the rows found so far stay and the rest is left out. An empty `copy` is the graph's own.
bool appendAutomationControlRows (Loomwork::Graph& graph, std::string_view prefix, std::vector<AutomationControlRow>& rows,
                                  const AutomationModuleCopy& copy = {});

// The whole list for `graph` (empty for null), sorted for showing. False as above.
bool buildAutomationControlRows (Loomwork::Graph* graph, std::vector<AutomationControlRow>& rows,
                                 const AutomationModuleCopy& copy = {});

// The listed modules in row order, the ones the bulk actions act on.
[[nodiscard]] std::vector<std::shared_ptr<Loomwork::NodeProcessor>> collectAutomationControlNodes (
    const std::vector<AutomationControlRow>& rows);

// Gives every control without a slot the lowest free slot after the last one given, in list
// order, until the slots run out. Existing assignments stay. Returns how many were assigned.
int autoAssignAutomationSlots (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);

// Render thread: gives `node`'s control the slot `slot` (none: takes its slot away) through
// `post`, on the message thread, where the module tells its listeners and the host; nothing when
// the module is gone by then. The front panel's slot field and the automation manager's single
// assignments and removals all go this way.
void postAutomationSlot (const MessageThreadPoster& post, const std::shared_ptr<Loomwork::NodeProcessor>& node,
                         std::optional<std::int32_t> slot);

// Removes every listed control's slot; MIDI bindings stay.
void clearAutomationAssignments (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);

// Turns every listed control's MIDI binding off, keeping its channel and controller.
void clearAutomationMidiBindings (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);

} // namespace Quorvane::Nimbrel::UI
