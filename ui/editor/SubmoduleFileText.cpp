/*
 * Writes a graph out as submodule file text, adding a metadata block to the state document before
 * it is turned into JSON.
 */
#include "ui/editor/SubmoduleFileText.h"

#include "documents/GraphStateJsonWriter.h"
#include "documents/PatchDocument.h"

namespace Quorvane::Nimbrel::Plugin
{

juce::String submoduleFileText (Loomwork::Graph* graph, const Serialization::NodeDescriptorMap& nodeUiState,
                                const Serialization::GraphRateSettings& settings,
                                const std::optional<juce::String>& metadataTitle)
{
    // Without a graph the result is an empty string, which callers can tell from a written
    // document.
    if (graph == nullptr)
        return {};

    auto document = Serialization::writeGraphState (graph, nodeUiState, settings);

    if (auto* object = document.getDynamicObject(); object != nullptr && metadataTitle.has_value())
    {
        // The juce::var made below takes a counted reference to this object, so it needs no
        // delete.
        auto* metadata = new juce::DynamicObject();
        metadata->setProperty ("title", *metadataTitle);
        metadata->setProperty ("kind", "submodule");
        metadata->setProperty ("category", "submodules");
        object->setProperty ("metadata", juce::var (metadata));
    }

    return Serialization::patchJsonText (document);
}

} // namespace Quorvane::Nimbrel::Plugin
