/*
 * Answers the canvas's questions about plugin parameters, the patch and its variants, and passes
 * its requests on. The patch and variant calls forward to hooks and hold no variant state here.
 * Parameter lookup reads pluginMixParameters directly, and setPatchMetadata writes to the document
 * itself and then announces the change.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include "documents/PatchDocument.h"
#include "plugin/HostParameters.h"

namespace Quorvane::Nimbrel::UI
{

// What the canvas's top bar, variant popup and patch information ask of the editor. Each goes
// through a hook the editor installs; without it the call answers as if nothing was there.

juce::AudioProcessorParameter* GraphViewComponent::getPluginParameter (PluginParameter which) const
{
    if (pluginMixParameters == nullptr)
        return nullptr;

    // Any value other than bypass or mix ends up as killDsp, so a new PluginParameter value needs
    // its own branch here.
    const auto type = which == PluginParameter::bypass ? Plugin::FixedParameterType::bypass
                    : which == PluginParameter::mix    ? Plugin::FixedParameterType::mix
                                                       : Plugin::FixedParameterType::killDsp;
    return (*pluginMixParameters)[type].parameter;
}

bool GraphViewComponent::isPatchModified() const
{
    return hooks.isPatchModified ? hooks.isPatchModified() : false;
}

bool GraphViewComponent::hasVariantSelector() const
{
    // Reports only that a selection hook is installed, not that any variant exists.
    return static_cast<bool> (hooks.selectVariantNamed);
}

juce::String GraphViewComponent::getActiveVariantName() const
{
    // Decoded explicitly as UTF-8, because juce::String expects plain ASCII from a bare char
    // pointer and would garble accented names.
    return hooks.getActiveVariantName ? juce::String::fromUTF8 (hooks.getActiveVariantName().c_str()) : juce::String();
}

bool GraphViewComponent::isActiveVariantModified() const
{
    return hooks.isActiveVariantModified ? hooks.isActiveVariantModified() : false;
}

bool GraphViewComponent::selectVariantNamed (const juce::String& name)
{
    return hooks.selectVariantNamed ? hooks.selectVariantNamed (name) : false;
}

bool GraphViewComponent::saveCurrentAsVariant (const juce::String& name, const juce::String& description, int captureMode)
{
    return hooks.saveVariantAs ? hooks.saveVariantAs (name, description, captureMode) : false;
}

bool GraphViewComponent::editActiveVariant (const juce::String& name, const juce::String& description,
                                            const std::vector<Loomwork::Uuid>& members)
{
    return hooks.editActiveVariantWith ? hooks.editActiveVariantWith (name, description, members) : false;
}

bool GraphViewComponent::updateActiveVariant()
{
    if (! hooks.updateActiveVariant)
        return false;
    hooks.updateActiveVariant();
    // True means that the hook was called. It returns no result here, so success is not reported;
    // deleteActiveVariant and revertToStoredVariant work the same way.
    return true;
}

bool GraphViewComponent::deleteActiveVariant()
{
    if (! hooks.deleteActiveVariant)
        return false;
    hooks.deleteActiveVariant();
    return true;
}

bool GraphViewComponent::applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted)
{
    return hooks.applyVariantOrder ? hooks.applyVariantOrder (order, deleted) : false;
}

bool GraphViewComponent::revertToStoredVariant()
{
    if (! hooks.revertToStoredVariant)
        return false;
    hooks.revertToStoredVariant();
    return true;
}

bool GraphViewComponent::setPatchMetadata (const Serialization::PatchMetadata& metadata)
{
    {
        const juce::ScopedLock lock (modelLock);
        if (patchDocument == nullptr)
            return false;
        // The document is locked for change while modelLock is held, and the guard lives until the
        // end of this block. Keep this order and the null check inside the lock.
        const auto changing = lockDocumentForChange();
        patchDocument->metadata = metadata;
    }
    // Sent after both guards are released, so listeners do not run under them. Without a document
    // nothing is announced.
    notifyDocumentChanged (true);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
