/*
 * Converts variant sets to and from two forms: JSON that keys modules by name, and a ValueTree
 * that also stores module identities and the two base scopes. In both, a nested scope is written
 * and read by recursion inside its module. Readers skip elements of the wrong kind instead of
 * failing, and both set readers end in finishReading, which caps names, normalises the set and
 * moves the variant to load to the front. readVariants reuses the tree reader for the single
 * variant kept in a runtime tree.
 */
#include "documents/VariantForms.h"

#include "documents/Utf8Text.h"

#include <array>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Together with keyText this carries parameter keys between UTF-8 bytes and juce::String, so
    // keys outside ASCII survive a round trip.
    std::string keyBytes (const juce::var& value)
    {
        return value.toString().toStdString();
    }

    juce::String keyText (const std::string& key)
    {
        return juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()));
    }

    // A value that is not an object and a missing key both give an empty string, so callers need
    // no test of their own.
    juce::String propertyText (const juce::var& object, const char* key)
    {
        if (const auto* dynamic = object.getDynamicObject(); dynamic != nullptr && dynamic->hasProperty (key))
            return dynamic->getProperty (key).toString();

        return {};
    }

    void finishReading (VariantSet& set, const juce::String& loadName)
    {
        // Names are shown in menus every frame and come from patch files: capped, the name to
        // load with them.
        for (auto& variant : set.variants)
            variant.name = capNameText (variant.name);

        // Works on the capped names, so long names that differ only past the cap are already equal
        // here.
        normaliseVariantSet (set);
        // The name to load is capped in the same way, or a long one would no longer equal its
        // variant's shortened name.
        moveVariantToFront (set, capNameText (loadName));
    }

    void readValuePairs (const juce::var& pairs, VariantModuleState& entry)
    {
        const auto* elements = pairs.getArray();

        if (elements == nullptr)
            return;

        // Keys and values alternate in one flat array. The bound drops a last key without a value:
        // with 5 elements, pairs start at 0 and 2, and 4 is not read. For a repeated key the first
        // value stays.
        for (int i = 0; i + 1 < elements->size(); i += 2)
            entry.values.try_emplace (keyBytes (elements->getReference (i)), elements->getReference (i + 1));
    }
} // namespace

//==============================================================================
juce::var writeVariantModulesJson (const VariantScopeState& scope)
{
    auto modules = std::make_unique<juce::DynamicObject>();

    for (const auto& entry : scope.modules)
    {
        // The name is the only key a module has in this form, so an unnamed one is left out
        // together with its nested scope.
        if (entry.nodeName.isEmpty())
            continue;

        auto object = std::make_unique<juce::DynamicObject>();

        if (! entry.values.empty())
        {
            juce::Array<juce::var> pairs;

            for (const auto& [key, value] : entry.values)
            {
                pairs.add (keyText (key));
                pairs.add (value);
            }

            object->setProperty ("p", pairs);
        }

        if (entry.nested != nullptr && ! entry.nested->isEmpty())
            object->setProperty ("c", writeVariantModulesJson (*entry.nested));

        // The var takes over the released object and its reference count. Setting a name that is
        // already present replaces the earlier module's object.
        modules->setProperty (entry.nodeName, juce::var (object.release()));
    }

    return juce::var (modules.release());
}

juce::var writeVariantsJson (const VariantSet& set)
{
    juce::Array<juce::var> items;

    for (const auto& variant : set.variants)
    {
        auto item = std::make_unique<juce::DynamicObject>();
        item->setProperty ("name", variant.name);

        // Left out when empty; the reader turns a missing description back into an empty string.
        if (variant.description.isNotEmpty())
            item->setProperty ("description", variant.description);

        item->setProperty ("modules", writeVariantModulesJson (variant.scope));
        items.add (juce::var (item.release()));
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("items", items);
    return juce::var (root.release());
}

VariantScopeState readVariantModulesJson (const juce::var& value)
{
    VariantScopeState scope;
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return scope;

    for (const auto& property : object->getProperties())
    {
        const auto& body = property.value;

        // Also passes over arrays and plain values, so one malformed module does not stop the rest
        // from being read.
        if (body.getDynamicObject() == nullptr)
            continue;

        VariantModuleState entry;
        // No identity is stored in this form, so nodeId keeps its default and the entry has to
        // find its module by name.
        entry.nodeName = property.name.toString();
        readValuePairs (body["p"], entry);

        if (const auto& children = body["c"]; ! children.isVoid())
            if (auto nested = readVariantModulesJson (children); ! nested.isEmpty())
                entry.nested = std::make_shared<VariantScopeState> (std::move (nested));

        if (! entry.isEmpty())
            scope.modules.push_back (std::move (entry));
    }

    return scope;
}

VariantSet readVariantsJson (const juce::var& value)
{
    VariantSet set;
    juce::String loadName;
    const juce::Array<juce::var>* items = value.getArray();

    // Two shapes are accepted: a bare array of variants, or an object with "items" and an optional
    // "load". Only the object can name the variant to load.
    if (items == nullptr)
    {
        if (value.getDynamicObject() == nullptr)
            return set;

        loadName = propertyText (value, "load");
        items = value["items"].getArray();

        if (items == nullptr)
            return set;
    }

    for (const auto& item : *items)
    {
        if (item.getDynamicObject() == nullptr)
            continue;

        PatchVariant variant;
        variant.name = propertyText (item, "name");
        variant.description = propertyText (item, "description");
        // Missing modules give an empty scope, and the variant is still added.
        variant.scope = readVariantModulesJson (item["modules"]);
        set.variants.push_back (std::move (variant));
    }

    finishReading (set, loadName);
    return set;
}

//==============================================================================
juce::ValueTree writeVariantScopeTree (const VariantScopeState& scope)
{
    juce::ValueTree tree ("scope");

    for (const auto& entry : scope.modules)
    {
        juce::ValueTree module ("module");
        // Unlike the JSON form, this one writes unnamed modules too, since the identity can still
        // tell them apart.
        module.setProperty ("id", juce::String (uuids::to_string (entry.nodeId)), nullptr);
        module.setProperty ("name", entry.nodeName, nullptr);

        for (const auto& [key, value] : entry.values)
        {
            // The key is stored as property text and not as a property name, so it need not be a
            // valid identifier.
            juce::ValueTree pair ("p");
            pair.setProperty ("key", keyText (key), nullptr);
            pair.setProperty ("value", value, nullptr);
            module.appendChild (pair, nullptr);
        }

        if (entry.nested != nullptr && ! entry.nested->isEmpty())
            module.appendChild (writeVariantScopeTree (*entry.nested), nullptr);

        tree.appendChild (module, nullptr);
    }

    return tree;
}

juce::ValueTree writeVariantsTree (const VariantSet& set)
{
    juce::ValueTree tree ("variants");

    auto appendBase = [&tree] (const char* type, const VariantScopeState& scope)
    {
        // An empty base scope writes no holder; the reader then finds no such child and gets an
        // empty scope back.
        if (scope.isEmpty())
            return;

        juce::ValueTree holder (type);
        holder.appendChild (writeVariantScopeTree (scope), nullptr);
        tree.appendChild (holder, nullptr);
    };

    appendBase ("default", set.defaultScope);
    appendBase ("committedBase", set.committedBase);

    for (const auto& variant : set.variants)
    {
        juce::ValueTree child ("variant");
        child.setProperty ("name", variant.name, nullptr);

        if (variant.description.isNotEmpty())
            child.setProperty ("description", variant.description, nullptr);

        // Written even when empty, so each variant has a scope child.
        child.appendChild (writeVariantScopeTree (variant.scope), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

VariantScopeState readVariantScopeTree (const juce::ValueTree& tree)
{
    VariantScopeState scope;

    if (! tree.isValid())
        return scope;

    for (const auto& module : tree)
    {
        if (! module.hasType ("module"))
            continue;

        VariantModuleState entry;
        entry.nodeName = module["name"].toString();
        // An identity that cannot be parsed becomes nil instead of rejecting the module, which can
        // then still be matched by name.
        entry.nodeId = parseLenientUuid (module["id"].toString()).value_or (Loomwork::Uuid {});

        for (const auto& child : module)
        {
            // The first of several equal keys wins, while among several nested scopes the last one
            // that is not empty does.
            if (child.hasType ("p"))
                entry.values.try_emplace (keyBytes (child["key"]), child["value"]);
            else if (child.hasType ("scope"))
                if (auto nested = readVariantScopeTree (child); ! nested.isEmpty())
                    entry.nested = std::make_shared<VariantScopeState> (std::move (nested));
        }

        if (! entry.isEmpty())
            scope.modules.push_back (std::move (entry));
    }

    return scope;
}

VariantSet readVariantsTree (const juce::ValueTree& tree)
{
    VariantSet set;

    if (! tree.isValid())
        return set;

    const auto loadName = tree["load"].toString();
    // A lookup in an invalid tree gives another invalid tree, so the chained calls need no checks
    // and a missing holder reads as an empty scope.
    set.defaultScope = readVariantScopeTree (tree.getChildWithName ("default").getChildWithName ("scope"));
    set.committedBase = readVariantScopeTree (tree.getChildWithName ("committedBase").getChildWithName ("scope"));

    for (const auto& child : tree)
    {
        // Passes over the two base holders, which are siblings of the variants.
        if (! child.hasType ("variant"))
            continue;

        PatchVariant variant;
        variant.name = child["name"].toString();
        variant.description = child["description"].toString();
        variant.scope = readVariantScopeTree (child.getChildWithName ("scope"));
        set.variants.push_back (std::move (variant));
    }

    finishReading (set, loadName);
    return set;
}

VariantRuntimeState readVariants (const juce::ValueTree& runtimeTree)
{
    VariantRuntimeState state;

    if (! runtimeTree.isValid())
        return state;

    state.activeName = runtimeTree["active"].toString();

    if (const auto stored = runtimeTree.getChildWithName ("variant"); stored.isValid())
    {
        juce::ValueTree holder ("variants");
        // ValueTree handles share their data, so renaming or re-parenting the stored child would
        // alter the caller's tree; the copy prevents that.
        auto copy = stored.createCopy();
        // A fixed name makes the result independent of the stored one. Only the scope is taken
        // from the set that is read back.
        copy.setProperty ("name", "__runtime_default__", nullptr);
        holder.appendChild (copy, nullptr);

        // If no variant comes back, the scope in `state` keeps its default.
        if (auto set = readVariantsTree (holder); ! set.variants.empty())
            state.scope = std::move (set.variants.front().scope);
    }

    return state;
}

std::optional<Loomwork::Uuid> parseLenientUuid (const juce::String& text)
{
    auto body = text;

    if (body.startsWithChar ('{') && body.endsWithChar ('}') && body.length() >= 2)
        body = body.substring (1, body.length() - 1);

    // Hyphens may stand anywhere or be absent, so plain, hyphenated and braced spellings all
    // reduce to the same digits.
    body = body.removeCharacters ("-");

    // Checked before the conversion because getHexValue32 reports no error for characters that are
    // not hex digits.
    if (body.length() != 32 || ! body.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    std::array<Loomwork::Uuid::value_type, 16> bytes {};

    // Two digits make one byte in text order: i = 1 reads characters 2 and 3, so "0f" there sets
    // bytes[1] to 15.
    for (int i = 0; i < 16; ++i)
        bytes[static_cast<std::size_t> (i)] = static_cast<Loomwork::Uuid::value_type> (body.substring (i * 2, i * 2 + 2).getHexValue32());

    return Loomwork::Uuid (bytes);
}

} // namespace Quorvane::Nimbrel::Serialization
