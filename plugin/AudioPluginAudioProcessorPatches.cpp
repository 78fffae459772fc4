// The processor's patch operations: loading patch, preset and submodule texts, the init preset,
// and writing the live patch to a file. Message thread.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/ModuleRenameFollowing.h"
#include "documents/Utf8Text.h"
#include "documents/VariantCapture.h"
#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"
#include "engine/ParameterSets.h"
#include "presets/EmbeddedResources.h"
#include "presets/PresetLibraryIndex.h"
#include "presets/PresetLibraryScan.h"
#include "presets/PresetRecord.h"
#include "processors/ProcessorRegistry.h"
#include "processors/files/DurableFileWrite.h"
#include "processors/files/FilePathBytes.h"
#include "processors/files/GuardedJson.h"

#include <algorithm>
#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

using Serialization::GraphLoadSource;
using Serialization::PatchDocument;
using Serialization::VariantScopeState;

namespace
{
    constexpr auto initPresetPatchId = "qa.nimbrel.factory.init";

    juce::String nameFromFile (const juce::File& file)
    {
        return file.existsAsFile() ? Serialization::displayedFileStem (file).replaceCharacter ('_', ' ') : juce::String();
    }

    juce::String newPatchUuid()
    {
        return juce::Uuid().toString().removeCharacters ("-").toLowerCase();
    }

    // Whether `title` is only the name the patch's file gave it: the name a save gave it, or the
    // one a load of a file without a title read from the file's name.
    bool isNameGivenByFile (const juce::String& title, const juce::File& file)
    {
        if (file == juce::File())
            return false;
        const auto stem = Serialization::displayedFileStem (file).trim();
        for (const auto& name : { stem, stem.replaceCharacter ('_', ' ') })
            if (title == Serialization::capNameText (name.trim()).trim())
                return true;
        return false;
    }

    // What a Save As from `previousFile` (none for a patch never saved) makes of the patch's
    // metadata. The new file names the patch unless the patch carries a title the user gave it:
    // no title is not one, nor the title of the factory patch it came from (as the factory list
    // gives it), nor the name of the file it was last saved as or loaded from. Another file holds
    // a patch of its own, with a new patch id (a version-4 UUID text, the form of the factory's
    // own UUID ids) and a new patchUuid (made by the save), so that the browser and Next/Previous
    // never take one file for the other; so does a copy of a factory patch.
    Serialization::PatchMetadata metadataForSaveAs (Serialization::PatchMetadata metadata, const juce::File& previousFile,
                                                    const juce::File& file)
    {
        const auto factory = Presets::factoryPresetRecord (metadata.patchId.trim().toStdString());
        const auto title = metadata.title.trim();
        if (title.isEmpty() || (factory.has_value() && title == juce::String::fromUTF8 (factory->title.c_str()))
            || isNameGivenByFile (title, previousFile))
            metadata.title = Serialization::displayedFileStem (file).trim();
        if (factory.has_value() || file != previousFile)
        {
            metadata.patchId = juce::Uuid().toDashedString();
            metadata.patchUuid.clear();
        }
        return metadata;
    }

    // Cancels the pause of the compiler when a load leaves early.
    struct CompilerPause
    {
        explicit CompilerPause (GraphCompiler* compilerToPause) : compiler (compilerToPause)
        {
            if (compiler != nullptr)
                compiler->pause();
        }

        ~CompilerPause()
        {
            if (compiler != nullptr)
                compiler->resume();
        }

        CompilerPause (const CompilerPause&) = delete;
        CompilerPause& operator= (const CompilerPause&) = delete;

        GraphCompiler* compiler;
    };
} // namespace

//==============================================================================
bool AudioPluginAudioProcessor::loadPatchFile (const juce::String& patchText, const juce::File& file)
{
    lastLoadError.clear();

    if (patchText.isEmpty())
    {
        lastLoadError = "The patch file is empty.";
        return false;
    }

    auto contents = Serialization::loadPatchDocumentText (patchText, file);
    const bool fromFile = file != juce::File() && file.existsAsFile();

    auto loadName = contents.document.metadata.title.trim();
    if (loadName.isEmpty())
        loadName = nameFromFile (file);
    if (loadName.isEmpty())
        loadName = fromFile ? "Patch" : "Factory preset";

    const auto sourceKind = fromFile ? GraphLoadSource::sourcePatch : GraphLoadSource::sourceFactoryPreset;
    Serialization::GraphLoadReport report;

    {
        const CompilerPause pause (compiler.get());
        // The editor's frames read the document under their views' locks: none draws it while it goes.
        const auto readers = documentReaders.holdAll();
        const std::scoped_lock lock (stateMutex);

        if (contents.isUsable())
        {
            report = Serialization::restoreGraphFromJson (contents.graphText, graph.get(), session.nodeDescriptors,
                                                          contents.graphSettings, sourceKind, loadName.toStdString(),
                                                          "Patch");
        }
        else
        {
            report.sourceKind = sourceKind;
            report.name = loadName.toStdString();
            report.issues.push_back ({ Serialization::GraphLoadIssueKind::invalidGraphData, "Patch", {}, {}, {},
                                       contents.problem.toStdString() });
        }

        if (report.published)
        {
            Serialization::followModuleRenames (contents.document, report, "Patch");
            Serialization::reportPatchMetadataCaps (contents.document.metadata, report, "Patch");
            adoptLoadedDocument (std::move (contents.document), contents.graphSettings, fromFile ? file : juce::File());
        }
    }

    if (! report.issues.empty())
    {
        const auto reportText = formatGraphLoadReport (report);

        if (report.published)
            session.notices.postLoadReport (reportText);
        else
            lastLoadError = reportText;
    }

    if (! report.published)
    {
        if (lastLoadError.isEmpty())
            lastLoadError = "The patch could not be loaded, and the previous graph was left unchanged.";
        // The requests made before the load still wait; this one checks the plan against the
        // graph the refusal kept, and builds nothing when they already match.
        requestGraphCompile (CompileRequestBits::plan);
        return false;
    }

    session.notices.clearSaveFailure (true);

    ++stateRevision;
    ++instanceStateRevision;
    clearEditHistory();
    requestGraphCompile (CompileRequestBits::forcePlan | CompileRequestBits::bindings | CompileRequestBits::automationRuntime);
    patchStructureModified = false;
    patchValuesModified = false;
    noteSavedState();
    return true;
}

void AudioPluginAudioProcessor::adoptLoadedDocument (PatchDocument&& document,
                                                     const Serialization::GraphRateSettings& settings,
                                                     const juce::File& file)
{
    session.patchDocument = std::move (document);
    auto& variants = session.patchDocument.variants;

    if (! variants.defaultScope.isEmpty())
        Loomwork::resolveParameterSetNodes (variants.defaultScope, *graph);
    if (! variants.committedBase.isEmpty())
        Loomwork::resolveParameterSetNodes (variants.committedBase, *graph);
    for (auto& variant : variants.variants)
        Loomwork::resolveParameterSetNodes (variant.scope, *graph);

    // The graph now holds the base values the file was saved with, so they are the base.
    variants.defaultScope = Serialization::captureGraphScope (*graph, Serialization::CaptureTarget::Base, true);
    variants.committedBase = variants.defaultScope;

    session.runtimeSeedScope = {};
    session.activeVariantName = "Default";
    session.parkedValuesModified = false;

    if (! variants.variants.empty())
    {
        Loomwork::applyParameterSet (variants.variants.front().scope, *graph, Loomwork::ParameterSetMode::applyAll);
        session.activeVariantName = variants.variants.front().name;
    }

    refreshVariantTracking();
    ++variantRevision;

    session.currentPatchFile = file;

    graphAutomationDivider = settings.automationResolutionDivider;
    graphModulationDivider = settings.modulationResolutionDivider;
    graphForceAudioRateModulation = settings.forceAudioRateModulationFromAudioInputs;
    applyGraphRateSettings();
    syncAudioIoModuleChannels();

    adoptEditorViewSizes (session.patchDocument);

    ++structureRevision;
    ++patchLoadRevision;
}

void AudioPluginAudioProcessor::adoptEditorViewSizes (const PatchDocument& document)
{
    const std::array<const Serialization::EditorViewSize*, 3> sizes { &document.operateViewSize, &document.layoutViewSize,
                                                                       &document.graphViewSize };
    const bool anySet = std::any_of (sizes.begin(), sizes.end(), [] (const auto* size) { return size->isSet(); });

    if (anySet)
    {
        // The window keeps the size the user gave each view: the patch's sizes fill only the
        // views that have none yet (the first patch of a new instance), as a host restore does.
        for (std::size_t view = 0; view < sizes.size(); ++view)
            if (auto& size = session.layout.editorWindowSizes[view]; ! size.isSet())
                size = *sizes[view];
    }
    else if (globalSettings.autoFitFrontPanelEditor)
    {
        for (std::size_t view = 0; view < 2; ++view)
            session.layout.editorWindowSizes[view] = {};
    }
}

bool AudioPluginAudioProcessor::loadPatchFromPath (const juce::File& file)
{
    const auto bytes = Serialization::readRegularFileCapped (file, Serialization::maximumDocumentTextBytes);

    if (! bytes.has_value())
    {
        lastLoadError = Serialization::describeUnreadableFile (file, Serialization::maximumDocumentTextBytes);
        return false;
    }

    const auto text = Serialization::documentTextFromBytes (*bytes);

    if (text.isEmpty())
    {
        lastLoadError = "The patch file is empty or could not be read.";
        return false;
    }

    return loadPatchFile (text, file);
}

void AudioPluginAudioProcessor::adoptPresetMetadata (const Presets::PresetRecord& record)
{
    {
        const auto readers = documentReaders.holdAll();
        const std::scoped_lock lock (stateMutex);
        auto& metadata = session.patchDocument.metadata;

        if (record.patchId.has_value() && ! record.patchId->empty())
            metadata.patchId = juce::String::fromUTF8 (record.patchId->c_str());
        metadata.title = juce::String::fromUTF8 (record.title.c_str());
        metadata.author = juce::String::fromUTF8 (record.author.c_str());
        metadata.description = juce::String::fromUTF8 (record.description.c_str());
        metadata.tags.clear();
        for (const auto& tag : record.tags)
            metadata.tags.add (juce::String::fromUTF8 (tag.c_str()));

        // The welcome page lists presets of every kind under one heading, which says nothing about
        // the patch itself, so the patch keeps the category it carries.
        if (record.category != Presets::PresetCategory::welcome)
        {
            const auto key = Presets::categoryKey (record.category);
            metadata.category = juce::String (key.data(), key.size());
        }

        Serialization::normalisePatchMetadata (metadata);
    }

    ++variantRevision;
    markHostStateDirty();
    patchStructureModified = false;
    patchValuesModified = false;
    noteSavedState();
}

bool AudioPluginAudioProcessor::loadFactoryInitPreset()
{
    const auto text = Presets::factoryPresetText (initPresetPatchId);

    if (! text.has_value())
    {
        lastLoadError = "The hidden factory init preset is missing from factory_presets.json or BinaryData.";
        return false;
    }

    // Loaded without a file, so the session names no patch file afterwards.
    return loadPatchFile (*text, {});
}

void AudioPluginAudioProcessor::clearPatch()
{
    if (loadFactoryInitPreset())
        return;

    juce::String message = "Clear Patch failed because the internal init preset could not be loaded.";
    if (lastLoadError.isNotEmpty())
        message << "\n\n" << lastLoadError;

    session.notices.postLoadReport (message);
}

//==============================================================================
void AudioPluginAudioProcessor::storeEditorViewSizesInDocument()
{
    const std::array<Serialization::EditorViewSize*, 3> sizes { &session.patchDocument.operateViewSize, &session.patchDocument.layoutViewSize,
                                                                 &session.patchDocument.graphViewSize };
    bool changed = false;

    for (std::size_t view = 0; view < sizes.size(); ++view)
    {
        const auto& live = session.layout.editorWindowSizes[view];
        if (live.width <= 0 || live.height <= 0)
            continue;

        const Serialization::EditorViewSize stored { std::min (live.width, Serialization::EditorViewSize::maximumSidePx),
                                                     std::min (live.height, Serialization::EditorViewSize::maximumSidePx) };

        if (*sizes[view] != stored)
        {
            *sizes[view] = stored;
            changed = true;
        }
    }

    if (changed)
        ++variantRevision;
}

void AudioPluginAudioProcessor::foldLiveValuesIntoDocumentBase()
{
    auto& variants = session.patchDocument.variants;
    const auto activeName = session.activeVariantName.trim();
    auto* active = Serialization::isReservedVariantName (activeName) ? nullptr
                                                                     : Serialization::findVariant (variants, activeName);

    if (active != nullptr)
    {
        Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, &active->scope);
        Serialization::refreshScopeFromGraph (active->scope, *graph, Serialization::CaptureTarget::Variant);
    }
    else
    {
        Serialization::foldLiveValuesIntoBase (variants.defaultScope, *graph, nullptr);
    }
}

// The file text with every parameter the base holds written with its base value, so that the
// file holds the base and the variants only their differences. Empty (with `lastSaveError`) when
// the document would not load again.
juce::String AudioPluginAudioProcessor::writePatchText()
{
    const auto& base = session.patchDocument.variants.defaultScope;
    const Serialization::ParameterValueProvider baseValues = [&base] (Loomwork::Uuid nodeId, const std::string& key,
                                                                      const Loomwork::Parameter&)
    { return Serialization::findScopeValue (base, nodeId, key); };

    if (Loomwork::nestedLevelsBelow (*graph) > Loomwork::maximumSubmoduleNesting)
    {
        lastSaveError = Serialization::nestedTooDeeplyToSaveMessage();
        return {};
    }

    const auto graphState = Serialization::writeGraphState (graph.get(), session.nodeDescriptors, currentGraphRateSettings(), baseValues);

    // A graph whose module names clash or cannot carry cable endpoints would be refused by the
    // reader on the next load: refuse to write it rather than leave an unloadable file.
    if (const auto check = Serialization::loadPatchScope (graphState, "Patch"); ! check.ok)
    {
        lastSaveError = "The patch was not saved because it could not be loaded again: " + juce::String (check.message);
        return {};
    }

    const auto written = Serialization::writePatchDocumentText (session.patchDocument, Serialization::patchJsonText (graphState));
    if (! written.isUsable())
    {
        lastSaveError = "The patch was not saved: " + written.problem;
        return {};
    }

    return written.text;
}

// Folds the live values into the document's base and settles every reference, so the document
// describes the running patch. Needs `stateMutex`.
void AudioPluginAudioProcessor::prepareDocumentForSave()
{
    storeEditorViewSizesInDocument();

    if (session.patchDocument.metadata.patchUuid.isEmpty())
        session.patchDocument.metadata.patchUuid = newPatchUuid();

    ensureVariantBase (session.patchDocument.variants, *graph, nullptr);
    foldLiveValuesIntoDocumentBase();
    refreshVariantTracking();

    auto& variants = session.patchDocument.variants;
    if (! variants.defaultScope.isEmpty())
        Loomwork::resolveNodeReferenceTree (variants.defaultScope, *graph);
    if (! variants.committedBase.isEmpty())
        Loomwork::resolveNodeReferenceTree (variants.committedBase, *graph);
    for (auto& variant : variants.variants)
        Loomwork::resolveNodeReferenceTree (variant.scope, *graph);
}

bool AudioPluginAudioProcessor::savePreset (const juce::File& file)
{
    lastSaveError.clear();

    juce::String text;
    {
        const std::scoped_lock lock (stateMutex);
        prepareDocumentForSave();
        text = writePatchText();
    }

    ++variantRevision;
    markHostStateDirty();

    if (text.isEmpty())
        return false;

    // Written beside the target, flushed and renamed over it: the file is the old one or the whole new one.
    if (const auto written = Serialization::replaceTextFileDurably (file, text, "\r\n"); written.failed())
    {
        lastSaveError = "The patch could not be written to " + file.getFullPathName() + ". " + written.getErrorMessage()
                        + " The previous file was left unchanged.";
        return false;
    }

    {
        const std::scoped_lock lock (stateMutex);
        auto& variants = session.patchDocument.variants;
        session.currentPatchFile = file;
        variants.committedBase = variants.defaultScope;
        session.parkedValuesModified = false;
    }

    ++variantRevision;
    markHostStateDirty();
    patchStructureModified = false;
    patchValuesModified = false;
    noteSavedState();
    // A file saved into the preset folder is in the browser at once, under the name it now has.
    Presets::noteSavedPresetFile (file);
    return true;
}

bool AudioPluginAudioProcessor::savePresetAs (const juce::File& file)
{
    Serialization::PatchMetadata previous;
    juce::File previousFile;
    {
        const std::scoped_lock lock (stateMutex);
        previous = session.patchDocument.metadata;
        previousFile = session.currentPatchFile;
    }

    const auto setMetadata = [this] (const Serialization::PatchMetadata& metadata)
    {
        const auto readers = documentReaders.holdAll();
        const std::scoped_lock lock (stateMutex);
        session.patchDocument.metadata = metadata;
    };

    setMetadata (metadataForSaveAs (previous, previousFile, file));
    if (savePreset (file))
        return true;

    // Nothing was written: the patch keeps the name and identity it had.
    setMetadata (previous);
    ++variantRevision;
    markHostStateDirty();
    return false;
}

//==============================================================================
std::shared_ptr<Processors::SubmoduleProcessor> AudioPluginAudioProcessor::loadSubmodulePatch (
    Loomwork::Graph& parentGraph, const juce::String& submoduleText, const juce::File& file,
    const juce::String& displayName, juce::String* errorText)
{
    if (errorText != nullptr)
        errorText->clear();

    if (submoduleText.isEmpty())
    {
        if (errorText != nullptr)
            *errorText = "The submodule patch file is empty.";
        return nullptr;
    }

    auto module = std::dynamic_pointer_cast<Processors::SubmoduleProcessor> (
        Processors::createProcessor ("SubmoduleProcessor", &parentGraph));

    if (module == nullptr)
    {
        if (errorText != nullptr)
            *errorText = "The Submodule processor is not available in this build.";
        return nullptr;
    }

    // Made in `parentGraph`, the submodule's inner graph already runs at its timing.
    Loomwork::initialiseNewNode (*module);

    auto contents = Serialization::loadPatchDocumentText (submoduleText, file);

    if (! contents.isUsable())
    {
        if (errorText != nullptr)
            *errorText = contents.problem;
        return nullptr;
    }

    auto name = displayName.trim();
    if (name.isEmpty())
        name = nameFromFile (file);
    if (name.isEmpty())
        name = "Submodule";

    const auto report = Serialization::restoreGraphFromJson (contents.graphText, &module->innerGraph(), module->innerDescriptors,
                                                             module->rateSettings, GraphLoadSource::sourceSubmodule,
                                                             name.toStdString(), name.toStdString());

    if (errorText != nullptr && ! report.complete)
        *errorText = formatGraphLoadReport (report);

    if (! report.published)
        return nullptr;

    // The session is saved whole or not at all: refuse what would nest deeper than it can be read back.
    if (Loomwork::nestingDepthOf (parentGraph) + 1 + Loomwork::nestedLevelsBelow (module->innerGraph()) > Loomwork::maximumSubmoduleNesting)
    {
        if (errorText != nullptr)
            *errorText = "The submodule was not inserted: here it would nest submodules more than "
                       + juce::String (Loomwork::maximumSubmoduleNesting) + " levels deep, more than a patch can hold.";
        return nullptr;
    }

    const auto submoduleName = name.isEmpty() ? std::string ("Submodule") : name.toStdString();
    module->submoduleName = submoduleName;

    auto baseName = submoduleName;
    module->name = Loomwork::makeUniqueNodeName (*module, baseName);
    module->rebuildSubmodulePins (false);
    return module;
}

} // namespace Quorvane::Nimbrel::Plugin
