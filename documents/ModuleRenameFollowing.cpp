/*
 * Carries the module renames recorded by a graph load over to the parts of a patch document that
 * refer to modules by name: the variant scopes, nested ones included, and the front-panel items. A
 * lookup table is built once from the report's renames; a helper then resolves each reference
 * through it and appends an issue to the same report when the saved name is ambiguous. The graph
 * has to be read first, since its report is the source of the renames.
 */
#include "documents/ModuleRenameFollowing.h"

#include "documents/FrontPanelModel.h"
#include "documents/Utf8Text.h"

#include <unordered_map>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Holds pointers into the report's renamedModules, so that list must not change while the
    // table lives. Following a reference adds only to the report's issues.
    class RenameTable
    {
    public:
        explicit RenameTable (const GraphLoadReport& report)
        {
            // try_emplace keeps the first rename when a scope lists the same saved name twice.
            for (const auto& rename : report.renamedModules)
                renames.try_emplace (keyOf (rename.scope, rename.savedName), &rename);
        }

        [[nodiscard]] bool isEmpty() const noexcept { return renames.empty(); }

        // The rename of the module saved as `savedName` in that scope, or null.
        [[nodiscard]] const ModuleRename* find (const std::string& scope, const std::string& savedName) const
        {
            const auto found = renames.find (keyOf (scope, savedName));
            return found != renames.end() ? found->second : nullptr;
        }

    private:
        // The newline keeps the parts distinct: scope "a" with name "bc" and scope "ab" with name
        // "c" would otherwise share a key.
        static std::string keyOf (const std::string& scope, const std::string& name) { return scope + '\n' + name; }

        std::unordered_map<std::string, const ModuleRename*> renames;
    };

    struct Follower
    {
        const RenameTable& table;
        GraphLoadReport& report;

        // The reference's new name, or the saved one when it cannot follow (reported).
        juce::String follow (const juce::String& savedName, const std::string& scope, const juce::String& holder)
        {
            const auto saved = savedName.toStdString();
            const auto* rename = table.find (scope, saved);

            if (rename == nullptr)
                return savedName;

            if (rename->madeUnique)
            {
                report.issues.push_back ({ GraphLoadIssueKind::referenceNotFollowed, scope, saved, {}, {},
                                           (holder + " names a module saved under a name that several modules shared; it "
                                                     "stays with the module that kept the name.").toStdString() });
                return savedName;
            }

            return utf8ToJuce (rename->newName);
        }

        void followScope (VariantScopeState& scope, const std::string& label, const juce::String& holder)
        {
            for (auto& entry : scope.modules)
            {
                entry.nodeName = follow (entry.nodeName, label, holder);

                // The label is built from the name just followed, so the entry must be renamed
                // first: if "A " became "A" in scope "Root", its nested entries are looked up
                // under "Root / A".
                if (entry.nested != nullptr)
                    followScope (*entry.nested, label + " / " + entry.nodeName.toStdString(), holder);
            }
        }
    };
} // namespace

void followModuleRenames (PatchDocument& document, GraphLoadReport& report, const std::string& rootScope)
{
    const RenameTable table (report);

    if (table.isEmpty())
        return;

    Follower follower { table, report };
    auto& variants = document.variants;
    follower.followScope (variants.defaultScope, rootScope, "The base values");
    follower.followScope (variants.committedBase, rootScope, "The committed base values");

    for (auto& variant : variants.variants)
        follower.followScope (variant.scope, rootScope, "Variant \"" + variant.name + "\"");

    bool itemsRenamed = false;

    for (auto& item : document.frontPanel.items)
    {
        if (item.targetNodeName.isEmpty())
            continue;

        const auto followed = follower.follow (item.targetNodeName, rootScope, "Front-panel item \"" + item.id + "\"");
        itemsRenamed = itemsRenamed || followed != item.targetNodeName;
        item.targetNodeName = followed;
    }

    // A control's id is made from its module's name.
    if (itemsRenamed)
        makeFrontPanelItemIdsUnique (document.frontPanel);
}

} // namespace Quorvane::Nimbrel::Serialization
