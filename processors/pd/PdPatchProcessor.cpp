/*
 * Keeps the message-thread side of a node that plays a Pd patch: its texts, whether they may run,
 * its pins and its parameters. A new text enters through applyPatchAndManifest, which parses the
 * manifest, settles trust, stores both texts under stateLock, rebuilds pins and parameters from
 * the stored manifest, and then asks for a compile. The rebuild ends by publishing bindings, so
 * that the parameter addresses in them match the new set. stateLock is not recursive, and the
 * getters, setStatus and the rebuild functions take it themselves, so none of them may be called
 * with it held.
 */
#include "processors/pd/PdPatchProcessor.h"

#include "engine/NodeNames.h"
#include "processors/pd/PdAudioPriority.h"
#include "processors/pd/PdEngineReaper.h"
#include "processors/pd/PdPatchTrust.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;
using Loomwork::PinSide;

// Members initialise in the order the class declares them, not the order written here:
// currentManifest must stay declared ahead of storedManifestText, which is written from it.
PdPatchProcessor::PdPatchProcessor (Loomwork::Graph* owner)
    : NodeProcessor (owner),
      currentManifest (defaultPdManifest()),
      storedManifestText (writePdManifest (currentManifest)),
      storedPatchText (defaultPdPatchText())
{
    refreshReportedLatencyLocked();   // the worker is not running yet
    // Started as the last step, because runWorker may run at once and must find the texts and the
    // reported latency set.
    worker = std::thread ([this] { runWorker(); });
}

void PdPatchProcessor::setOwnerGraph (Loomwork::Graph* graph)
{
    const std::lock_guard lock (stateLock);
    NodeProcessor::setOwnerGraph (graph);
}

PdPatchProcessor::~PdPatchProcessor()
{
    // Never waits on a child: an open in progress is told to give up (it returns within a few
    // milliseconds), and every engine goes to the reaper, which kills its child off this thread.
    {
        // Set under the lock and before the wake, so that a worker about to wait cannot miss it.
        // The lock also keeps openingEngine from changing between the null test and the cancel.
        const std::lock_guard lock (stateLock);
        stopping = true;
        if (openingEngine != nullptr)
            openingEngine->cancel();
    }
    workerWake.notify_all();
    // Joined with the lock released, since the worker may need it to finish. The slots are emptied
    // after this, when the worker can no longer hand over another runtime.
    worker.join();

    // The audio thread has stopped using this node by now.
    reapPdRuntime (std::unique_ptr<PdRuntime> (pendingRuntime.exchange (nullptr)));
    // These are plain pointers that own their runtime, so ownership passes to the reaper here.
    // installedRuntime is left out: it names a runtime owned elsewhere, and reaping it too would
    // free that one twice.
    reapPdRuntime (std::unique_ptr<PdRuntime> (audioRuntime));
    reapPdRuntime (std::unique_ptr<PdRuntime> (parkedRuntime));
    for (auto& slot : retiredRuntimes)
        reapPdRuntime (std::unique_ptr<PdRuntime> (slot.exchange (nullptr)));
}

namespace
{
    // One maker serves every module in the process; it is null until setEditorMaker runs.
    std::atomic<PdPatchProcessor::EditorMaker> pdEditorMaker { nullptr };
} // namespace

void PdPatchProcessor::setEditorMaker (EditorMaker maker) noexcept { pdEditorMaker.store (maker); }

juce::Component* PdPatchProcessor::createEditor (const GraphViewTheme& theme)
{
    // Loaded once, so that the null test and the call use the same pointer even if another maker
    // is stored in between.
    const auto maker = pdEditorMaker.load();
    return maker != nullptr ? maker (*this, theme) : nullptr;
}

std::string PdPatchProcessor::displayName() const { return "PdPatch"; }
std::string PdPatchProcessor::typeName() const { return std::string (registeredTypeName); }

std::string PdPatchProcessor::shortName() const
{
    const std::lock_guard lock (stateLock);
    return currentManifest.name.empty() ? std::string ("PdPatch") : currentManifest.name;
}

std::optional<std::pair<std::int32_t, std::int32_t>> PdPatchProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 560, 440 };
}

// The texts and the manifest are returned as copies made under the lock, so callers can go on
// reading them after a new text has been applied.
std::string PdPatchProcessor::patchText() const { const std::lock_guard lock (stateLock); return storedPatchText; }
std::string PdPatchProcessor::manifestText() const { const std::lock_guard lock (stateLock); return storedManifestText; }
PdManifest PdPatchProcessor::manifest() const { const std::lock_guard lock (stateLock); return currentManifest; }
PdRuntimeShape PdPatchProcessor::runtimeShape() const { const std::lock_guard lock (stateLock); return installedShape; }

void PdPatchProcessor::setStatus (std::string text)
{
    const std::lock_guard lock (stateLock);
    status = std::move (text);
}

bool PdPatchProcessor::isPatchTrusted() const { const std::lock_guard lock (stateLock); return patchTrusted; }

bool PdPatchProcessor::allowPatch (const std::string& reviewedPatchText)
{
    // Only the text the user read is remembered, and only while it is the text that would run:
    // a text that changed meanwhile, or an edited copy of it, is neither trusted nor run.
    const auto isTheTextToRun = [&] { const std::lock_guard lock (stateLock); return storedPatchText == reviewedPatchText; };
    // Tested before anything is stored, so a text that does not match never reaches the list of
    // allowed patches.
    if (! isTheTextToRun())
        return false;
    noteTrustStored (trustPdPatch (reviewedPatchText));
    {
        const std::lock_guard lock (stateLock);
        // Compared again because the lock was free while the trust was being stored. Without this,
        // a text that replaced the reviewed one in that time would be marked as trusted.
        if (storedPatchText != reviewedPatchText)
            return false;
        patchTrusted = true;
    }
    // The empty text leaves the status as it is. This comes before the new compile is asked for,
    // because it supersedes those already in flight.
    requestRecompile ({});
    beginAsyncRuntimeCompile();
    return true;
}

// False for an edited text as well as for an allowed one. applyPatchAndManifest must ask this
// before it replaces storedPatchText: afterwards the comparison would match whatever text was
// passed.
bool PdPatchProcessor::compileNeedsAllow (const std::string& shownPatchText) const
{
    const std::lock_guard lock (stateLock);
    return ! patchTrusted && storedPatchText == shownPatchText;
}

void PdPatchProcessor::noteTrustStored (const juce::Result& stored)
{
    const std::lock_guard lock (stateLock);
    // A success empties the note left by an earlier failure. applyPatchAndManifest passes an ok
    // result for a text that is not the user's own, so that an old note does not stay with a new
    // patch.
    trustNotStoredText = stored.wasOk() ? std::string()
                                        : "Allowed for this session only: the list of allowed patches could not be saved. "
                                              + stored.getErrorMessage().toStdString();
}

std::string PdPatchProcessor::statusText() const
{
    std::string text;
    {
        const std::lock_guard lock (stateLock);
        // Until the user allows the patch nothing else concerns them: not the count of blocks an
        // earlier patch missed, nor a manifest that could not be read.
        if (! patchTrusted)
            return pdPatchNotTrustedText;

        text = status;
        // Puts each note in brackets after what is there: "Ready" and the note "x" give "Ready
        // (x)", while an empty status gives just "(x)".
        const auto addNote = [&text] (const std::string& note)
        {
            if (! note.empty())
                text += (text.empty() ? "" : " ") + std::string ("(") + note + ")";
        };
        // Read from the engine itself: it learns the priority it may take once the audio thread
        // plays it, and loses it if it stops answering. An installed runtime is freed only
        // under this lock.
        if (installedRuntime != nullptr && installedRuntime->engine != nullptr)
            addNote (describePdPriorityShortfall (installedRuntime->engine->priorityGranted()));
        // A module whose engine failed for good keeps none of that engine's notes.
        if (! lastCompileFailed && ! currentManifest.slackBlocksChosen && reportedSlackBlocks > currentManifest.slackBlocks)
            addNote ("slack raised to " + std::to_string (reportedSlackBlocks) + " blocks after missed blocks: latency "
                     + std::to_string (manifestLatency.load()) + " samples");
        addNote (trustNotStoredText);
    }
    // Read once, so that the test, the number and the plural agree while the audio thread goes on
    // counting: 1 gives "1 block", 3 gives "3 blocks".
    if (const auto silent = blocksSilent.load (std::memory_order_relaxed); silent > 0)
        text += " (" + std::to_string (silent) + (silent == 1 ? " block" : " blocks") + " played as silence)";
    return text;
}

//==============================================================================
void PdPatchProcessor::createPins()
{
    rebuildPinsFromManifest();
}

std::shared_ptr<Loomwork::NodeProcessor> PdPatchProcessor::clone() const
{
    // The constructor has already started the copy's own worker on the default patch, which is why
    // the copy's lock is needed below although nobody else knows the copy yet.
    auto copy = std::make_shared<PdPatchProcessor> (ownerGraph);
    {
        // Takes both mutexes with deadlock avoidance, so the order in which two modules are locked
        // does not matter.
        const std::scoped_lock locks (stateLock, copy->stateLock);
        copy->storedPatchText = storedPatchText;
        copy->storedManifestText = storedManifestText;
        copy->currentManifest = currentManifest;
        // Copied rather than looked up again, so a patch allowed for this session whose trust
        // could not be saved stays allowed in the copy.
        copy->patchTrusted = patchTrusted;
        copy->manifestBlockSize.store (manifestBlockSize.load());
        copy->engineFactory = engineFactory;
        copy->refreshReportedLatencyLocked();   // the copy starts at the manifest's slack
    }
    copy->preserveParameterPinsOnCompile = preserveParameterPinsOnCompile.load();

    Loomwork::initialiseNewNode (*copy);
    // Comes before the values are copied: the copy has the manifest's parameters only once this
    // has built them, and a key it lacks is skipped below.
    copy->rebuildPinsFromManifest();

    for (const auto& key : parameterOrder)
        if (auto* target = copy->findParameter (key); target != nullptr)
            if (const auto* source = findParameter (key); source != nullptr)
                target->setFloatValue (source->value.load());

    finishClone (*this, *copy);
    return copy;
}

//==============================================================================
bool PdPatchProcessor::applyPatchAndManifest (const std::string& newPatchText, const std::string& newManifestText, bool compileNow)
{
    // Parsed before anything is changed: a refused manifest leaves the texts, pins, trust and
    // engine as they were, and only the status tells of it.
    auto reading = parsePdManifest (newManifestText);
    if (! reading.error.empty())
    {
        setStatus (reading.error);
        return false;
    }

    // Typed or opened by the user and compiled from the editor: theirs, so remembered as allowed.
    // Arrived in a file or state: runs only when allowed before. The module's own text compiled
    // unchanged while not allowed is not the user's: it waits for Allow, which the editor asks.
    const bool usersOwn = compileNow && ! compileNeedsAllow (newPatchText);
    noteTrustStored (usersOwn ? trustPdPatch (newPatchText) : juce::Result::ok());
    // The list is asked only for a text that is not the user's own. A loaded state has compileNow
    // false, so usersOwn is false and the list alone decides.
    const bool trusted = usersOwn || isPdPatchTrusted (newPatchText);

    // Values are kept by key and given back after the rebuild to the keys that still exist. A
    // parameter that was given a new key is not found here; it keeps its value through
    // configureParameterFromManifest.
    std::unordered_map<std::string, float> remembered;
    for (const auto& key : parameterOrder)
        if (const auto* parameter = findParameter (key))
            remembered[key] = parameter->value.load();

    bool latencyChanged = false;
    {
        // Texts, manifest and trust change under one lock, so the worker cannot copy a new patch
        // with the old manifest or the old trust.
        const std::lock_guard lock (stateLock);
        storedPatchText = newPatchText;
        patchTrusted = trusted;
        if (! trusted)
            dropInstalledRuntimeLocked();   // silent until allowed, not the previous patch
        currentManifest = std::move (reading.manifest);
        // Written from the parsed manifest, so the text kept is the normalised form and may differ
        // in layout from what was typed.
        storedManifestText = writePdManifest (currentManifest);
        manifestBlockSize.store (currentManifest.blockSize);
        latencyChanged = refreshReportedLatencyLocked();
        // A new story for the status: the blocks counted were those of the text replaced, and the
        // next engine starts again from the manifest's slack.
        slackStartsAgain = true;
        blocksSilent.store (0);
        silenceCountRestarts.store (true);
    }

    // Must follow the store above, since the rebuild reads the manifest back through manifest(),
    // and must run outside that block, since manifest() takes the lock.
    const bool pinsChanged = rebuildPinsFromManifest();
    for (const auto& [key, value] : remembered)
        if (auto* parameter = findParameter (key))
            parameter->setFloatValue (value);

    if (pinsChanged && pinsChangedCallback)
        pinsChangedCallback();
    // A new latency changes what the plan tells the host, as new pins change the plan.
    if ((pinsChanged || latencyChanged) && ownerGraph != nullptr && attached)
        ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::nodeAdded });
    if (appearanceChangedCallback)
        appearanceChangedCallback();

    requestRecompile (! trusted ? pdPatchNotTrustedText : compileNow ? "Compiling..." : "Ready");
    // Raised after the texts are stored, so an editor that sees a new number also reads the new
    // texts.
    revision.fetch_add (1);

    if (compileNow)
        beginAsyncRuntimeCompile();
    return true;
}

void PdPatchProcessor::resetToDefaultPatch()
{
    applyPatchAndManifest (defaultPdPatchText(), writePdManifest (defaultPdManifest()), true);
}

// Finds the pin group by its key or adds it, then adds or removes pins at its end until it holds
// `count`. Pins at the front stay, and their connections with them: going from 4 to 2 removes the
// last two. Returns whether these loops changed a pin.
bool PdPatchProcessor::bringGroupToCount (PinSide which, const std::string& key, const std::string& label,
                                          PinKind kind, std::size_t count)
{
    auto& groups = which == PinSide::input ? inputGroups : outputGroups;
    auto& order = which == PinSide::input ? inputGroupOrder : outputGroupOrder;

    auto found = std::find_if (order.begin(), order.end(), [&] (const auto& groupId)
                               { return groups.at (groupId).name == key; });
    Loomwork::Uuid groupId;
    if (found == order.end())
        groupId = addPinGroup (which, key, label, true, kind, true, static_cast<std::int32_t> (count), static_cast<std::int32_t> (count));
    else
        groupId = *found;

    if (groupId.is_nil())
        return false;

    auto& group = groups.at (groupId);
    group.displayName = label;
    group.kind = kind;
    // Equal limits leave the group no size other than the manifest's. The cast cannot overflow, as
    // a parsed manifest has at most maximumPdPorts ports in a list.
    group.minPins = group.maxPins = static_cast<std::int32_t> (count);

    bool changed = false;
    while (group.pinIds.size() > count)
    {
        // The loop relies on removePin shortening group.pinIds; it would not end otherwise.
        removePin (which, group.pinIds.back());
        changed = true;
    }
    while (group.pinIds.size() < count)
    {
        const auto direction = which == PinSide::input ? Loomwork::PinDirection::input : Loomwork::PinDirection::output;
        // A refused pin ends the loop, as the group would not grow and the same request would
        // repeat without end.
        if (addPin (direction, groupId, kind, {}, {}).is_nil())
            break;
        changed = true;
    }
    return changed;
}

bool PdPatchProcessor::rebuildPinsFromManifest()
{
    const auto shown = manifest();
    bool changed = false;
    // `|=` rather than `||`: each call must run even when an earlier one has already reported a
    // change.
    changed |= bringGroupToCount (PinSide::input, "pd.audioInputs", "Audio Inputs", PinKind::audio, shown.audioInputs.size());
    changed |= bringGroupToCount (PinSide::input, "pd.modInputs", "Mod Inputs", PinKind::modulation, shown.modInputs.size());
    changed |= bringGroupToCount (PinSide::output, "pd.audioOutputs", "Audio Outputs", PinKind::audio, shown.audioOutputs.size());
    changed |= bringGroupToCount (PinSide::output, "pd.modOutputs", "Mod Outputs", PinKind::modulation, shown.modOutputs.size());
    changed |= rebuildParametersFromManifest();

    rebuildPinLocationMap (PinSide::input);
    rebuildPinLocationMap (PinSide::output);
    refreshPinLayout();
    // Comes after the parameters are rebuilt, because the bindings hold their addresses.
    publishBindings();
    return changed;
}

// Makes a parameter match its declaration and adds or removes its pin. A pin that is both present
// and wanted is left alone, so its connections survive a recompile. Returns true only when a pin
// was added or removed.
bool PdPatchProcessor::configureParameterFromManifest (Loomwork::Parameter& parameter, const PdParameterSpec& declared, bool keepValue)
{
    const auto current = parameter.value.load();
    parameter.type = Loomwork::ParameterType::floatValue;
    parameter.displayName = declared.displayName;
    parameter.unit = declared.unit;
    parameter.minimum = declared.min;
    parameter.maximum = declared.max;
    // Rounded outwards so that the integer range covers the whole float range: -0.5 to 1.5 becomes
    // -1 to 2.
    parameter.intMinimum = Loomwork::roundToInt32 (std::floor (declared.min));   // saturates
    parameter.intMaximum = Loomwork::roundToInt32 (std::ceil (declared.max));
    parameter.options.clear();
    parameter.textValue.clear();
    parameter.choiceTypeName.clear();
    parameter.boolValue = false;
    parameter.setFloatValue (keepValue ? current : declared.defaultValue);

    const auto key = declared.key;
    if (declared.hasPin && parameter.pinId.is_nil())
    {
        const auto pinId = addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::parameter), PinKind::parameter, {}, {});
        parameter.pinId = pinId;
        parameter.hasPin = true;
        pinParameterKeys[pinId] = key;
        pinnedParameterKeys.push_back (key);
        return true;
    }
    if (! declared.hasPin && ! parameter.pinId.is_nil())
    {
        const auto pinId = parameter.pinId;
        // The parameter and the key lists let go of the pin before it is removed, so none of them
        // names a pin that no longer exists.
        parameter.pinId = {};
        parameter.hasPin = false;
        pinParameterKeys.erase (pinId);
        std::erase (pinnedParameterKeys, key);
        removePin (PinSide::input, pinId);
        return true;
    }
    return false;
}

// Renames a parameter in place, keeping its value, pin and position in the order. Refused when the
// new key is taken or the old one is unknown; the caller then creates a new parameter instead.
bool PdPatchProcessor::rekeyParameter (const std::string& oldKey, const std::string& newKey)
{
    if (oldKey == newKey)
        return true;
    if (parameters.contains (newKey) || ! parameters.contains (oldKey))
        return false;

    // Moving the map node does not move the parameter, so pointers to it in bindings already
    // published stay valid. Erasing and inserting again would leave them dangling.
    auto node = parameters.extract (oldKey);
    node.key() = newKey;
    auto& parameter = parameters.insert (std::move (node)).position->second;
    if (! parameter.pinId.is_nil())
        pinParameterKeys[parameter.pinId] = newKey;
    // oldKey must not refer to an element of these lists: std::replace would overwrite the very
    // text it is comparing with.
    std::replace (parameterOrder.begin(), parameterOrder.end(), oldKey, newKey);
    std::replace (pinnedParameterKeys.begin(), pinnedParameterKeys.end(), oldKey, newKey);
    return true;
}

void PdPatchProcessor::removeParameterAndPin (const std::string& key, bool& pinChanged)
{
    auto* parameter = findParameter (key);
    if (parameter == nullptr)
        return;

    if (! parameter->pinId.is_nil())
    {
        const auto pinId = parameter->pinId;
        parameter->pinId = {};
        pinParameterKeys.erase (pinId);
        removePin (PinSide::input, pinId);
        // Only ever set to true, so the caller can gather the result over many removals.
        pinChanged = true;
    }
    std::erase (parameterOrder, key);
    std::erase (pinnedParameterKeys, key);
    // Retired rather than erased: a running runtime may still read its address.
    retireParameter (key);
}

// Matches each declaration to a parameter by key, else by position, else creates one. With old
// keys {cut, res} and new keys {freq, res}, "freq" takes over "cut" with its pin and value. With
// {res, freq} the old key at freq's position is "res", which is still declared, so "freq" is
// created and "cut" removed.
bool PdPatchProcessor::rebuildParametersFromManifest()
{
    const auto shown = manifest();
    portDeclarations.clear();
    if (! shown.parameters.empty())
        addPortDeclaration ("pd.parameters", "Pd Parameters", 0, -1, true, true);

    // A copy, because rekeyParameter rewrites parameterOrder during the loop while positions must
    // still be compared with the old order.
    const auto oldKeys = parameterOrder;
    std::set<std::string> manifestKeys;
    for (const auto& declared : shown.parameters)
        manifestKeys.insert (declared.key);

    std::set<std::string> rekeyed;
    std::vector<std::string> newKeys;
    std::set<std::string> newKeySet;   // membership in log time: the rebuild stays near linear
    bool pinChanged = false;

    for (std::size_t i = 0; i < shown.parameters.size(); ++i)
    {
        const auto& declared = shown.parameters[i];

        if (auto* existing = findParameter (declared.key))
        {
            pinChanged |= configureParameterFromManifest (*existing, declared, true);
        }
        else if (preserveParameterPinsOnCompile && i < oldKeys.size() && ! oldKeys[i].empty()
                 && ! rekeyed.contains (oldKeys[i]) && ! manifestKeys.contains (oldKeys[i])
                 && findParameter (oldKeys[i]) != nullptr && rekeyParameter (oldKeys[i], declared.key))
        {
            rekeyed.insert (oldKeys[i]);
            pinChanged |= configureParameterFromManifest (*findParameter (declared.key), declared, true);
        }
        else
        {
            // A new parameter has no value worth keeping, so it gets the declared default, and its
            // pin is added by the configure step.
            auto* created = addFloatParameter (declared.key, declared.displayName, declared.unit, false, declared.min, declared.max, declared.defaultValue);
            if (created != nullptr)
                pinChanged |= configureParameterFromManifest (*created, declared, false);
        }

        // A key declared twice is listed once; the second declaration finds the existing parameter
        // and configures it again.
        if (newKeySet.insert (declared.key).second)
            newKeys.push_back (declared.key);
    }

    // Loops over a copy, because removeParameterAndPin erases from parameterOrder and takes its
    // key by reference.
    for (const auto& key : std::vector<std::string> (parameterOrder))
        if (! newKeySet.contains (key))
            removeParameterAndPin (key, pinChanged);

    parameterOrder = newKeys;

    // The parameter-pin list follows the pins' order.
    std::vector<std::pair<std::uint32_t, std::string>> pinned;
    // Entries whose pin is not among the inputs are left out, and sorting by index gives the order
    // that the map of pin ids does not hold.
    for (const auto& [pinId, key] : pinParameterKeys)
        if (const auto pin = inputs.find (pinId); pin != inputs.end())
            pinned.emplace_back (pin->second.index, key);
    std::sort (pinned.begin(), pinned.end());
    pinnedParameterKeys.clear();
    for (const auto& entry : pinned)
        pinnedParameterKeys.push_back (entry.second);

    return pinChanged;
}

void PdPatchProcessor::publishBindings()
{
    const auto shown = manifest();
    // A whole new table is built and handed over instead of changing the one in use. Parameters
    // without a receive name have nowhere to send their value and are left out.
    auto table = std::make_unique<std::vector<PdParameterBinding>>();
    for (const auto& declared : shown.parameters)
        if (auto* parameter = findParameter (declared.key); parameter != nullptr && ! declared.receive.empty())
            table->push_back (PdParameterBinding { parameter, declared.receive, 0.0f, false });
    bindings.publish (std::move (table));
}

//==============================================================================
void PdPatchProcessor::saveCustomState (juce::ValueTree& state) const
{
    // Both texts are read under one lock, so the saved patch and manifest belong together. Trust
    // is not saved: whoever loads the state has it decided by their own list.
    const std::lock_guard lock (stateLock);
    savePdHostedState (state, PdHostedTexts { storedPatchText, storedManifestText, preserveParameterPinsOnCompile.load() });
}

void PdPatchProcessor::loadCustomState (const juce::ValueTree& state)
{
    const auto texts = loadPdHostedState (state);
    // Set before the texts are applied, because the parameter rebuild reads it to decide whether
    // old parameters may take new keys.
    preserveParameterPinsOnCompile = texts.preserveParameterPins;

    if (! applyPatchAndManifest (texts.patchText, texts.manifestText, false))
    {
        // Kept so that the user can correct them in the editor; the manifest in force stays.
        const bool trusted = isPdPatchTrusted (texts.patchText);
        const std::lock_guard lock (stateLock);
        storedPatchText = texts.patchText;
        storedManifestText = texts.manifestText;
        patchTrusted = trusted;
        // Without this, the engine of the previous patch would go on playing while the module
        // shows a text that is not allowed.
        if (! trusted)
            dropInstalledRuntimeLocked();
        revision.fetch_add (1);   // an open editor shows the texts kept
    }
}

} // namespace Quorvane::Nimbrel::Processors
