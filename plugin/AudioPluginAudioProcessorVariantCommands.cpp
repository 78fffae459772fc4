// The processor's variant commands: saving, updating, selecting, editing, reordering, deleting
// and reverting variants, and host program changes. Message thread. Each command holds
// `stateMutex` while it reads or changes the session's variants, so that a host-state save on
// another thread sees them whole.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/VariantCapture.h"
#include "engine/ParameterChangeBatch.h"
#include "engine/ParameterSets.h"
#include "plugin/ParameterValuesAction.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

using Serialization::CaptureTarget;
using Serialization::PatchVariant;
using Serialization::VariantCaptureMode;
using Serialization::VariantScopeState;
using Serialization::isReservedVariantName;

namespace
{
    // selectVariantAt passes this name to selectVariant for program 0, so isReservedVariantName
    // must accept it. Otherwise it would be looked up in the variant list instead of meaning the
    // base.
    constexpr auto baseName = "Default";

    bool containsIgnoringCase (const juce::StringArray& names, const juce::String& name)
    {
        return std::any_of (names.begin(), names.end(), [&] (const auto& candidate) { return candidate.equalsIgnoreCase (name); });
    }

    // The variants to keep, placed in the order given by `order` (names that match nothing are
    // ignored), then the rest in their old order.
    std::vector<PatchVariant> reorderedVariants (std::vector<PatchVariant>& variants, const juce::StringArray& order,
                                                 const juce::StringArray& deleted)
    {
        // These pointers refer into the caller's vector, whose elements are moved from one at a
        // time. The vector must keep its size until the result is built, and the caller must then
        // replace its contents.
        std::vector<PatchVariant*> kept;
        for (auto& variant : variants)
            if (! containsIgnoringCase (deleted, variant.name))
                kept.push_back (&variant);

        std::vector<PatchVariant> result;
        std::vector<bool> placed (kept.size(), false);

        const auto place = [&] (std::size_t index)
        {
            // Once an entry is moved from, its name can no longer be relied on. The loops below
            // therefore test this flag before they look at the entry.
            placed[index] = true;
            result.push_back (std::move (*kept[index]));
        };

        // With variants A, B, C, D, order { C, X } and deleted { B }, kept is A, C, D. C is placed
        // first, X matches nothing, and the last loop appends A and D, giving C, A, D.
        for (const auto& name : order)
            for (std::size_t index = 0; index < kept.size(); ++index)
                if (! placed[index] && kept[index]->name.equalsIgnoreCase (name))
                {
                    place (index);
                    // One name in the order places one entry. Repeating the name finds that entry
                    // already placed, so it can't be moved from twice.
                    break;
                }

        for (std::size_t index = 0; index < kept.size(); ++index)
            if (! placed[index])
                place (index);

        return result;
    }
} // namespace

//==============================================================================
Serialization::PatchVariant* AudioPluginAudioProcessor::findActiveVariant()
{
    // Null stands both for the base being active and for an active name that matches no variant. A
    // non-null result points into the variant list, so adding, erasing or moving entries can
    // invalidate it.
    const auto active = session.activeVariantName.trim();
    return isReservedVariantName (active) ? nullptr : Serialization::findVariant (session.patchDocument.variants, active);
}

// The scope can come back empty, for instance with no selected modules or no front panel control
// that names a module in the graph. saveCurrentAsVariant treats an empty scope as a refusal.
VariantScopeState AudioPluginAudioProcessor::captureNewVariantScope (VariantCaptureMode mode, const ModuleSelection& selection)
{
    VariantScopeState scope;

    switch (mode)
    {
        case VariantCaptureMode::AllModules:
            scope = Serialization::captureGraphScope (*graph, CaptureTarget::Variant, true);
            break;

        case VariantCaptureMode::SelectedModules:
            if (selection.graph != nullptr && ! selection.moduleIds.empty())
                Serialization::recaptureNodesInScope (scope, *graph, *selection.graph, selection.moduleIds, CaptureTarget::Variant);
            break;

        case VariantCaptureMode::FrontPanelModules:
        {
            // Several front panel controls may target the same module. The set lets the first one
            // capture it and makes the others skip the work.
            std::unordered_set<Loomwork::Uuid> taken;

            for (const auto& item : session.patchDocument.frontPanel.items)
            {
                if (item.kind != Serialization::FrontPanelItemKind::control || item.targetNodeName.isEmpty())
                    continue;

                const auto node = Loomwork::findProcessorByName (*graph, item.targetNodeName.toStdString());

                if (node != nullptr && taken.insert (node->id).second)
                    Serialization::upsertModuleState (scope, Serialization::captureModuleState (node, CaptureTarget::Variant, true));
            }
            break;
        }
    }

    // Pruning applies to all three modes and comes before the caller's isEmpty test, so what is
    // left after it decides whether there is anything to save.
    Serialization::pruneVariantScope (scope);
    return scope;
}

// The working base, then the variant's values on top, delivered together when the batch closes.
// The base leaves cable-driven parameters to their cables; a variant sets every value it holds.
void AudioPluginAudioProcessor::applyBaseAndVariant (const PatchVariant* variant)
{
    // The batch has to outlive both applyParameterSet calls. Closing it between them would deliver
    // the base values first, as a separate change, before the variant's.
    const Loomwork::ScopedParameterChangeBatch batch;
    // The order decides who wins: a parameter stored as 0.3 in the base and 0.7 in the variant
    // ends at 0.7. Swapping the two calls would leave it at 0.3 unless a cable drives it.
    Loomwork::applyParameterSet (session.patchDocument.variants.defaultScope, *graph, Loomwork::ParameterSetMode::skipCabledParameters);

    if (variant != nullptr)
        Loomwork::applyParameterSet (variant->scope, *graph, Loomwork::ParameterSetMode::applyAll);
}

void AudioPluginAudioProcessor::noteVariantListChanged()
{
    // Tracking is derived from the active name and the variant list, so callers must have finished
    // changing both before they call this.
    refreshVariantTracking();
    patchStructureModified = true;
    forgetSavedStateMatch();
    ++variantRevision;
    markHostStateDirty();
}

// After the active variant left the list: the graph takes the base (which the variant's live
// edits outside it were folded into), and the base becomes active.
void AudioPluginAudioProcessor::returnToBaseAfterDeletingActive()
{
    // Callers first fold the live edits into defaultScope and remove the variant from the list.
    // They call noteVariantListChanged afterwards, because the host program still reflects the
    // deleted variant until then.
    applyBaseAndVariant (nullptr);
    session.activeVariantName = baseName;
    // selectVariant reads the parked flag when the base is left, so it has to be set on every path
    // that makes the base active.
    session.parkedValuesModified = patchValuesModified;
    ++stateRevision;
}

//==============================================================================
bool AudioPluginAudioProcessor::saveCurrentAsVariant (const juce::String& name, const juce::String& description,
                                                      VariantCaptureMode mode, const ModuleSelection& selection)
{
    // Saving under a name that findVariant already knows overwrites that variant's scope and
    // description in place, so it keeps its position and host program number. A new name is
    // appended at the end.
    const auto trimmedName = name.trim();

    if (graph == nullptr || isReservedVariantName (trimmedName))
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto scope = captureNewVariantScope (mode, selection);

    // This refusal comes before the edit history is cleared and before the list is touched, so a
    // failed save leaves both as they were.
    if (scope.isEmpty())
        return false;

    clearParameterEditHistory();

    auto& variants = session.patchDocument.variants.variants;
    auto* variant = Serialization::findVariant (session.patchDocument.variants, trimmedName);

    if (variant != nullptr)
    {
        variant->description = description.trim();
        variant->scope = std::move (scope);
    }
    else
    {
        variants.push_back ({ trimmedName, description.trim(), std::move (scope) });
        // The pointer is taken after push_back because growing the vector may move its elements.
        variant = &variants.back();
    }

    // The stored name is used rather than the typed one, so overwriting an existing variant keeps
    // the spelling it has in the list.
    session.activeVariantName = variant->name;
    noteVariantListChanged();
    return true;
}

// With the base active, the whole graph is captured as the new base. With a variant active, only
// that variant's scope is refreshed from the graph and the base is left alone.
bool AudioPluginAudioProcessor::updateActiveVariant()
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;
    const bool baseActive = isReservedVariantName (session.activeVariantName);

    if (baseActive)
    {
        clearParameterEditHistory();
        variants.defaultScope = Serialization::captureGraphScope (*graph, CaptureTarget::Base, true);
        // Both copies of the base must move together. revertToStoredVariant restores from
        // committedBase, so leaving the old one there would undo this update at the next revert.
        variants.committedBase = variants.defaultScope;
    }
    else
    {
        auto* variant = findActiveVariant();

        if (variant == nullptr)
            return false;

        clearParameterEditHistory();
        Serialization::refreshScopeFromGraph (variant->scope, *graph, CaptureTarget::Variant);
    }

    refreshVariantTracking();
    patchValuesModified = true;
    forgetSavedStateMatch();

    // Leaving the base sets patchValuesModified back to the parked flag. Without this line,
    // selecting a variant after updating the base would clear the modified mark although the
    // stored base has changed.
    if (baseActive)
        session.parkedValuesModified = true;

    ++variantRevision;
    markHostStateDirty();
    return true;
}

bool AudioPluginAudioProcessor::updateActiveVariantModules (const ModuleSelection& selection)
{
    if (graph == nullptr || selection.graph == nullptr || selection.moduleIds.empty())
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto* variant = findActiveVariant();

    // A false result from the recapture ends the command before the history is cleared or the
    // revision raised.
    if (variant == nullptr
        || ! Serialization::recaptureNodesInScope (variant->scope, *graph, *selection.graph, selection.moduleIds, CaptureTarget::Variant))
        return false;

    clearParameterEditHistory();
    noteVariantListChanged();
    return true;
}

bool AudioPluginAudioProcessor::removeModulesFromActiveVariant (const ModuleSelection& selection)
{
    if (graph == nullptr || selection.graph == nullptr || selection.moduleIds.empty())
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto* variant = findActiveVariant();

    // Removal changes only the stored scope. The graph keeps its current values, since nothing is
    // applied to it here.
    if (variant == nullptr || ! Serialization::removeNodesFromScope (variant->scope, *graph, *selection.graph, selection.moduleIds))
        return false;

    clearParameterEditHistory();
    noteVariantListChanged();
    return true;
}

// Fills two parallel lists: entry i of both has the same key, one with the value in the graph and
// one with the stored value. With keys a, b and c, where the variant holds a, the base holds b and
// neither holds c, each list gets two entries and the result is true.
bool AudioPluginAudioProcessor::collectStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys,
                                                              StoredValueList& live, StoredValueList& stored)
{
    if (graph == nullptr || keys.empty())
        return false;

    const std::scoped_lock lock (stateMutex);
    const auto& variants = session.patchDocument.variants;
    // committedBase is preferred because defaultScope also takes in live edits folded into it when
    // variants are switched, edited or deleted. defaultScope serves only while nothing has been
    // committed.
    const auto& base = variants.committedBase.isEmpty() ? variants.defaultScope : variants.committedBase;
    const auto* variant = findActiveVariant();

    if (variant == nullptr && base.isEmpty())
        return false;

    for (const auto& key : keys)
    {
        const auto* parameter = node.findParameter (key);

        // Skipping unknown keys here is what lets the two callers below dereference
        // node.findParameter for every key they get back.
        if (parameter == nullptr)
            continue;

        auto value = variant != nullptr ? Serialization::findScopeValue (variant->scope, node.id, key) : std::nullopt;

        // The variant's own value wins, and the base is asked only for keys the variant does not
        // hold.
        if (! value.has_value() && ! base.isEmpty())
            value = Serialization::findScopeValue (base, node.id, key);

        if (value.has_value())
        {
            // The live value is read in its stored form, so that it can be compared with the
            // stored one and put back by undo.
            live.emplace_back (key, Serialization::storedParameterValue (*parameter));
            stored.emplace_back (key, *value);
        }
    }

    return ! stored.empty();
}

// Returns true whenever a stored value was found, even if it equals the live one.
// applyStoredParameterValues differs: it records no undo step, posts only the values that differ
// and reports whether any did.
bool AudioPluginAudioProcessor::restoreStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys)
{
    StoredValueList before, after;

    if (! collectStoredParameterValues (node, keys, before, after))
        return false;

    // The undo action is given a shared owner of the module, which exists only if the node is
    // already managed by a shared pointer.
    if (auto owner = node.weak_from_this().lock())
    {
        performUndoableEdit (std::make_unique<ParameterValuesAction> (owner, std::move (before), std::move (after)),
                             EditKind::parameterValues, "Restore Stored Values");
        return true;
    }

    // A module no one shares cannot be kept for undo: its values are set all the same.
    const Loomwork::ScopedParameterChangeBatch batch;
    for (const auto& [key, value] : after)
        ParameterValuesAction::postStoredValue (node, *node.findParameter (key), value, Loomwork::ChangeOrigin::userEdit);

    return true;
}

bool AudioPluginAudioProcessor::applyStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys)
{
    StoredValueList live, stored;

    if (! collectStoredParameterValues (node, keys, live, stored))
        return false;

    bool changed = false;
    const Loomwork::ScopedParameterChangeBatch batch;

    for (std::size_t i = 0; i < stored.size(); ++i)
    {
        // With live values 0.2 and 0.5 and stored values 0.2 and 0.8, only the second is posted
        // and the result is true. If all are equal, nothing is posted and the result is false.
        if (live[i].second == stored[i].second)
            continue;

        ParameterValuesAction::postStoredValue (node, *node.findParameter (stored[i].first), stored[i].second,
                                                Loomwork::ChangeOrigin::userEdit);
        changed = true;
    }

    return changed;
}

bool AudioPluginAudioProcessor::selectVariant (const juce::String& name)
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;
    const auto targetName = name.trim();
    const PatchVariant* target = nullptr;

    if (! isReservedVariantName (targetName))
    {
        target = Serialization::findVariant (variants, targetName);

        // An unknown name is refused before the base, the modified flag or the graph is touched.
        if (target == nullptr)
            return false;
    }

    // The base must exist before live values are folded into it and before it is applied. The call
    // fills only the base scopes and leaves the list alone, so target stays valid.
    ensureVariantBase (variants, *graph, nullptr);

    forgetSavedStateMatch();
    // Edits made while a variant is active belong to the base unless the variant holds them.
    // Edits made while the base is active last until it is left: "Update Base" keeps them, and
    // the modified flag returns to what it was when the base became active.
    if (isReservedVariantName (session.activeVariantName))
        patchValuesModified = session.parkedValuesModified;
    else if (const auto* current = findActiveVariant())
        Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, &current->scope);

    // Folding reads the live values that applyBaseAndVariant is about to overwrite, so the
    // application has to come after the block above.
    clearParameterEditHistory();
    applyBaseAndVariant (target);

    if (target != nullptr)
    {
        session.activeVariantName = target->name;
    }
    else
    {
        session.activeVariantName = baseName;
        // Parks the flag as it stands on entering the base. If it is false here and an edit then
        // sets patchValuesModified to true, selecting a variant puts it back to false, and the
        // edit is dropped as the stored base is applied again.
        session.parkedValuesModified = patchValuesModified;
    }

    refreshVariantTracking();
    ++stateRevision;
    markHostStateDirty();
    return true;
}

void AudioPluginAudioProcessor::applyPendingProgramChange()
{
    const auto requested = programRequests.take();

    // A request taken while there is no graph is discarded here, not kept for a later graph.
    if (! requested.has_value() || graph == nullptr)
        return;

    selectVariantAt (*requested);
}

// Program 0 is the base and program n is entry n - 1 of the list, matching the numbering in
// refreshVariantTracking. With three variants, 3 selects the last one, while 4 or -1 leaves the
// name empty and returns false.
bool AudioPluginAudioProcessor::selectVariantAt (int index)
{
    if (index == 0)
        return selectVariant (baseName);

    juce::String name;
    {
        // The name is copied inside this block so that the lock is released before selectVariant,
        // which takes stateMutex itself.
        const std::scoped_lock lock (stateMutex);
        const auto& variants = session.patchDocument.variants.variants;

        if (index > 0 && static_cast<std::size_t> (index - 1) < variants.size())
            name = variants[static_cast<std::size_t> (index - 1)].name;
    }

    return name.isNotEmpty() && selectVariant (name);
}

// The members set is the complete list of modules the variant should hold afterwards, not a list
// of additions.
bool AudioPluginAudioProcessor::editVariant (const juce::String& newName, const juce::String& newDescription,
                                             const std::unordered_set<Loomwork::Uuid>& members)
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;
    auto* variant = findActiveVariant();
    const auto name = newName.trim();
    const auto description = newDescription.trim();

    if (variant == nullptr || isReservedVariantName (name))
        return false;

    // The variant is left out of the comparison by address, so changing only the case of its own
    // name is allowed.
    const bool nameTaken = std::any_of (variants.variants.begin(), variants.variants.end(), [&] (const auto& other)
                                        { return &other != variant && other.name.equalsIgnoreCase (name); });
    if (nameTaken)
        return false;

    const auto oldMembers = Serialization::collectScopeModuleIds (variant->scope);
    // Equal sizes with every old id still present mean the same set. Going from { A, B } to { A, C
    // } keeps the size but loses B, so it counts as a change.
    const bool membershipChanged = members.size() != oldMembers.size()
                                || std::any_of (oldMembers.begin(), oldMembers.end(), [&] (const auto& id) { return ! members.contains (id); });
    const bool metadataChanged = name != variant->name || description != variant->description;

    if (! membershipChanged && ! metadataChanged)
        return true;

    if (membershipChanged)
    {
        ensureVariantBase (variants, *graph, nullptr);
        // Folding must use the old scope, before the next line replaces it: it marks which live
        // values belong to the variant and which to the base.
        Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, &variant->scope);
        variant->scope = Serialization::captureGraphScopeForNodes (variant->scope, *graph, members);
    }

    clearParameterEditHistory();
    variant->name = name;
    variant->description = description;
    // The active name has to follow the rename before tracking is refreshed, or the lookup by name
    // would miss the variant and report program 0.
    session.activeVariantName = name;
    refreshVariantTracking();

    if (membershipChanged)
    {
        // A module dropped from the variant falls back to its base values here. A change of name
        // or description alone leaves the graph's values untouched.
        applyBaseAndVariant (variant);
        ++stateRevision;
    }

    patchStructureModified = true;
    forgetSavedStateMatch();
    ++variantRevision;
    markHostStateDirty();
    return true;
}

bool AudioPluginAudioProcessor::deleteActiveVariant()
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;
    const auto* variant = findActiveVariant();

    if (variant == nullptr)
        return false;

    ensureVariantBase (variants, *graph, nullptr);
    // The fold needs the variant's scope, so it must run before the erase below, after which the
    // pointer may not be used.
    Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, &variant->scope);

    const auto activeName = session.activeVariantName.trim();
    if (std::erase_if (variants.variants, [&] (const auto& entry) { return entry.name.equalsIgnoreCase (activeName); }) == 0)
        return false;

    clearParameterEditHistory();
    returnToBaseAfterDeletingActive();
    noteVariantListChanged();
    return true;
}

bool AudioPluginAudioProcessor::applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted)
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;

    if (variants.variants.empty())
        return true;

    // The names are copied up front because reorderedVariants moves the entries out, leaving
    // nothing reliable to compare with.
    juce::StringArray oldNames;
    for (const auto& variant : variants.variants)
        oldNames.add (variant.name);

    const auto activeName = session.activeVariantName.trim();
    const bool activeDeleted = ! isReservedVariantName (activeName) && containsIgnoringCase (deleted, activeName);

    ensureVariantBase (variants, *graph, nullptr);

    // Folding comes before the list is rebuilt, while the active variant's scope still exists to
    // tell its own values from the base's.
    if (activeDeleted)
        if (const auto* active = findActiveVariant())
            Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, &active->scope);

    variants.variants = reorderedVariants (variants.variants, order, deleted);

    // A different size means something was deleted. With equal sizes, the first position whose
    // name differs shows a reorder: A, B against B, A is found at index 0.
    bool changed = static_cast<int> (variants.variants.size()) != oldNames.size();
    for (std::size_t index = 0; ! changed && index < variants.variants.size(); ++index)
        changed = variants.variants[index].name != oldNames[static_cast<int> (index)];

    // An unchanged list counts as success, but the edit history, the modified flags and the
    // revision stay as they are.
    if (! changed)
        return true;

    clearParameterEditHistory();

    if (activeDeleted)
        returnToBaseAfterDeletingActive();

    noteVariantListChanged();
    return true;
}

bool AudioPluginAudioProcessor::revertToStoredVariant()
{
    if (graph == nullptr)
        return false;

    commitPendingEditorEdit();
    const std::scoped_lock lock (stateMutex);
    auto& variants = session.patchDocument.variants;

    ensureVariantBase (variants, *graph, nullptr);
    // Restoring the committed copy drops the live edits that were folded into defaultScope since
    // it was last committed.
    if (! variants.committedBase.isEmpty())
        variants.defaultScope = variants.committedBase;

    const auto* variant = findActiveVariant();

    clearParameterEditHistory();
    applyBaseAndVariant (variant);

    // The parked flag is cleared only with the base active. With a variant active it keeps the
    // value from when the base was last entered.
    patchValuesModified = false;
    if (variant == nullptr)
        session.parkedValuesModified = false;

    ++variantRevision;
    ++stateRevision;
    markHostStateDirty();
    return true;
}

} // namespace Quorvane::Nimbrel::Plugin
