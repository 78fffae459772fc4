/*
 * Converts a value tree to a JSON-style object and back, one recursive call per nested tree. A
 * tree's properties share one object with its type and its child array, which sit under two
 * reserved keys.
 */
#include "documents/ValueTreeJson.h"

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    const juce::Identifier treeTypeKey { "type" };
    const juce::Identifier treeChildrenKey { "children" };
} // namespace

juce::var valueTreeToJson (const juce::ValueTree& tree)
{
    // The smart pointer owns the object until the returned `var` holds its own reference.
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (treeTypeKey, tree.getType().toString());

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        object->setProperty (name, tree.getProperty (name));
    }

    // A leaf gets no children key; reading treats an absent key as no children.
    if (tree.getNumChildren() > 0)
    {
        juce::Array<juce::var> children;
        for (const auto& child : tree)
            children.add (valueTreeToJson (child));

        object->setProperty (treeChildrenKey, children);
    }

    return juce::var (object.get());
}

juce::ValueTree jsonToValueTree (const juce::var& value)
{
    // Text, numbers and arrays are not objects and give an invalid tree.
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return {};

    // juce::Identifier refuses empty names, so a document with an empty or missing type has no tree.
    const auto typeText = object->getProperty (treeTypeKey).toString();
    if (typeText.isEmpty())
        return {};

    juce::ValueTree tree { juce::Identifier (typeText) };

    for (const auto& [name, propertyValue] : object->getProperties())
        if (name != treeTypeKey && name != treeChildrenKey)
            tree.setProperty (name, propertyValue, nullptr);

    // An invalid child is dropped and its siblings keep their order: three entries with an untyped
    // second one restore as two children.
    if (const auto* children = object->getProperty (treeChildrenKey).getArray())
        for (const auto& child : *children)
            if (auto childTree = jsonToValueTree (child); childTree.isValid())
                tree.appendChild (childTree, nullptr);

    return tree;
}

} // namespace Quorvane::Nimbrel::Serialization
