/*
 * Draws the variant popup and builds, opens and answers the dialogs for saving, editing,
 * reordering and deleting variants. The popup's rows read a status snapshot and post their work,
 * so the host is not called while drawing. A posted call either acts on the host or opens a
 * dialog. For the save, edit and manager dialogs the model is filled from the document under the
 * model lock, the lock is released, and a callback later reads the answer and passes it to the
 * host. When the host reports that one of these three failed, `showFailure` is called if it is
 * set.
 */
#include "ui/canvas/CanvasVariantMenu.h"

#include "documents/PatchDocument.h"
#include "documents/VariantCapture.h"
#include "engine/NestedGraphs.h"
#include "engine/ParameterSets.h"
#include "ui/canvas/VariantAndPatchRules.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    const juce::String createVariantTitle = "Save Current as Variant";
    const juce::String editVariantTitle = "Edit Variant";
    const juce::String variantManagerTitle = "Variant Manager";
    constexpr const char* variantManagerListKey = "variantManagerList";
    // Submodules below this depth are not offered (documents never nest deeper).
    constexpr int variantFieldDepthLimit = Loomwork::maximumSubmoduleNesting;

    GraphDialogField variantTextField (std::string key, const juce::String& label, const juce::String& text)
    {
        GraphDialogField field;
        field.kind = GraphDialogFieldKind::text;
        field.key = std::move (key);
        field.label = label;
        field.text = text;
        return field;
    }

    // Finds the stored entry for a live module, by id first and by name second. The two passes
    // matter: an entry with the right id wins even if an earlier one has the same name. The result
    // points into `scope` and is null when neither matches.
    const Serialization::VariantModuleState* storedStateFor (const Serialization::VariantScopeState& scope,
                                                             const Loomwork::NodeProcessor& module)
    {
        for (const auto& entry : scope.modules)
            if (entry.nodeId == module.id)
                return &entry;

        // An unnamed module is matched by id only; otherwise it would pick up the first stored
        // entry whose name is empty.
        if (! module.name.empty())
            for (const auto& entry : scope.modules)
                if (entry.nodeName == juce::String::fromUTF8 (module.name.c_str()))
                    return &entry;

        return nullptr;
    }

    // Adds one toggle per module that has something to store, descending into submodules. The
    // fields of all levels land in the same flat section, so the path in the label is what shows
    // the nesting.
    void appendVariantModuleFieldsAt (GraphDialogSection& section, Loomwork::Graph& graph,
                                      const Serialization::VariantScopeState& scope, const juce::String& prefix, int depth)
    {
        // Stands in for a submodule with no stored scope, so the modules inside it are still
        // listed, all unticked. It is static so that a reference to it stays valid throughout the
        // recursion.
        static const Serialization::VariantScopeState emptyScope;

        for (const auto& module : Loomwork::snapshotProcessors (graph))
        {
            if (module == nullptr)
                continue;

            const auto* stored = storedStateFor (scope, *module);
            const auto name = juce::String::fromUTF8 (module->name.c_str());

            // A submodule gets no toggle of its own; membership is chosen for the modules inside
            // it.
            if (auto* inner = Loomwork::innerGraphOf (*module))
            {
                // The outermost graph has depth 0. With a limit of 3, for instance, depths 0, 1
                // and 2 would be listed and a submodule found at depth 2 skipped.
                if (depth + 1 >= variantFieldDepthLimit)
                    continue;
                auto title = name;
                // The title falls back from the module's name to its short name and then to a
                // fixed word, so no path has an empty step.
                if (title.isEmpty())
                    title = juce::String::fromUTF8 (module->shortName().c_str());
                if (title.isEmpty())
                    title = "Submodule";
                const auto* nested = stored != nullptr && stored->nested != nullptr ? stored->nested.get() : &emptyScope;
                // With an empty prefix, a submodule "Filter" passes on "Filter / ", and a module
                // "Drive" in it is labelled "Filter / Drive".
                appendVariantModuleFieldsAt (section, *inner, *nested, prefix + title + " / ", depth + 1);
                continue;
            }

            if (! module->isDeletable())
                continue;

            // A trial capture of the live module, used only to learn whether it has anything a
            // variant could hold. The captured values are dropped.
            const auto captured = Serialization::captureModuleState (module, Serialization::CaptureTarget::Variant, true);
            // A module with neither values nor nested content would give a toggle without effect,
            // so it is not offered.
            if (captured.values.empty() && (captured.nested == nullptr || captured.nested->isEmpty()))
                continue;

            GraphDialogField field;
            field.kind = GraphDialogFieldKind::toggle;
            // The key comes from the module's id, so modules with the same label remain separate
            // answers.
            field.key = variantModuleFieldKey (module->id);
            field.label = prefix + (name.isNotEmpty() ? name : juce::String::fromUTF8 (module->shortName().c_str()));
            // Ticked only when the stored entry holds values; an entry that was found but has none
            // reads as not included.
            field.toggle = stored != nullptr && ! stored->values.empty();
            section.fields.push_back (std::move (field));
        }
    }

    // Surrounding spaces are ignored, so a padded Base name still counts as Base.
    bool isBaseName (const juce::String& name)
    {
        return isBaseVariantName (name.trim().toStdString());
    }

    // A popup row showing a user's text as given: its identity is the row's index, so a "##" in a
    // variant name neither cuts the label nor changes the identity.
    bool variantPopupRow (const juce::String& text, bool checked, int rowId)
    {
        const auto utf8 = text.toStdString();
        // Measured and drawn with an explicit end pointer, so the width covers the full text,
        // including a "##" and what follows it.
        const auto textSize = ImGui::CalcTextSize (utf8.c_str(), utf8.c_str() + utf8.size());
        // Room for the tick. With a 13 px font and 4 px inner spacing it is 17 px, so text 80 px
        // wide gives a row of 80 + 25.5 = 105.5 px, and the tick's box starts at 88.5 px.
        const auto checkRoom = ImGui::GetFontSize() + ImGui::GetStyle().ItemInnerSpacing.x;
        ImGui::PushID (rowId);
        // Taken before the Selectable, which moves the cursor on; the text is then painted over
        // the row at this point.
        const auto position = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::Selectable ("##variant-select", false, ImGuiSelectableFlags_None,
                                                { textSize.x + checkRoom * 1.5f, 0.0f });
        if (auto* drawList = ImGui::GetWindowDrawList())
        {
            const auto colour = ImGui::GetColorU32 (ImGuiCol_Text);
            drawList->AddText (position, colour, utf8.c_str(), utf8.c_str() + utf8.size());
            if (checked)
            {
                // A tick after the text, as a menu item shows it.
                const auto h = ImGui::GetFontSize();
                const ImVec2 at { position.x + textSize.x + checkRoom * 0.5f, position.y };
                // Three points form the tick. At a font size of 20 they lie at (4, 10), (8.4, 15)
                // and (17, 4.4) from its corner: a short stroke down, then a long one up.
                drawList->PathLineTo ({ at.x + h * 0.2f, at.y + h * 0.5f });
                drawList->PathLineTo ({ at.x + h * 0.42f, at.y + h * 0.75f });
                drawList->PathLineTo ({ at.x + h * 0.85f, at.y + h * 0.22f });
                drawList->PathStroke (colour, ImDrawFlags_None, 1.6f);
            }
        }
        ImGui::PopID();
        return clicked;
    }

    // Applies to the item submitted last, so it must be called directly after the row it explains.
    // Painting into the draw list in between does no harm, as that submits no item.
    void variantTooltip (const char* text)
    {
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", text);
    }
} // namespace

//==============================================================================
GraphDialogModel makeCreateVariantDialog (const juce::String& activeName, const Serialization::VariantSet& variants)
{
    GraphDialogModel model;
    model.title = createVariantTitle;
    model.message = "Capture module parameters into this patch. Saving an existing name replaces that Variant completely.";
    model.acceptText = "Save";
    model.cancelText = "Cancel";
    model.showCancel = true;
    model.width = 430;
    model.height = 350;

    const bool base = isBaseName (activeName);
    // Filled in from the active variant, so saving over it keeps its description unless the user
    // changes it. It stays empty for Base and for a name the set does not contain.
    juce::String description;
    if (! base)
        if (const auto* variant = Serialization::findVariant (variants, activeName))
            description = variant->description;

    GraphDialogSection section;
    section.title = "Variant";
    // From Base a new name is suggested. From a variant its own name is, so accepting the dialog
    // unchanged replaces that variant.
    section.fields.push_back (variantTextField ("name", "Name", base ? juce::String ("Variant") : activeName));
    section.fields.push_back (variantTextField ("description", "Description", description));

    GraphDialogField scope;
    scope.kind = GraphDialogFieldKind::comboBox;
    scope.key = "scope";
    scope.label = "Capture";
    scope.choices = { { 1, "All modules" }, { 2, "Selected modules" }, { 3, "Front panel modules" } };
    // Refers to a choice's id, not its position: 3 preselects the front panel modules.
    scope.selectedId = 3;
    section.fields.push_back (std::move (scope));
    model.sections.push_back (std::move (section));
    return model;
}

// Reads the live graph to list the modules, so the caller must keep the graph from changing during
// the call. With a null graph the members section is still present but has no toggles.
GraphDialogModel makeEditVariantDialog (const Serialization::PatchVariant& variant, Loomwork::Graph* graph)
{
    GraphDialogModel model;
    model.title = editVariantTitle;
    model.message = "Edit metadata and module membership. Existing checked modules keep their stored Variant values; "
                    "newly checked modules capture their current values.";
    model.acceptText = "OK";
    model.cancelText = "Cancel";
    model.showCancel = true;
    model.resizable = true;
    model.width = 520;
    model.height = 560;

    GraphDialogSection metadata;
    metadata.title = "Variant";
    metadata.fields.push_back (variantTextField ("name", "Name", variant.name));
    metadata.fields.push_back (variantTextField ("description", "Description", variant.description));
    model.sections.push_back (std::move (metadata));

    GraphDialogSection members;
    members.title = "Included modules";
    members.description = "Checked modules belong to this Variant. Unchecking removes the stored Variant data for that module.";
    if (graph != nullptr)
        appendVariantModuleFields (members, *graph, variant.scope, {});
    model.sections.push_back (std::move (members));
    return model;
}

GraphDialogModel makeVariantManagerDialog (const Serialization::VariantSet& variants)
{
    GraphDialogModel model;
    model.title = variantManagerTitle;
    model.message = "Reorder or delete Variants. The first Variant is loaded automatically when the patch is opened; "
                    "if there are no Variants, the patch opens on Base.";
    model.acceptText = "OK";
    model.cancelText = "Cancel";
    model.showCancel = true;
    model.resizable = true;
    model.width = 520;
    model.height = 600;

    GraphDialogSection section;
    section.title = "Variants";
    section.description = "Select a Variant, then move it up or down. The first item is the startup Variant. "
                          "Delete only takes effect when OK is pressed.";
    GraphDialogField list;
    list.kind = GraphDialogFieldKind::reorderList;
    list.key = variantManagerListKey;
    list.label = "Order";
    // Ids are the positions plus one: variants "A" and "B" get 1 and 2. That leaves 0 free to mean
    // that nothing is selected in an empty list.
    for (std::size_t i = 0; i < variants.variants.size(); ++i)
        list.choices.push_back ({ static_cast<int> (i) + 1, variants.variants[i].name });
    list.selectedId = list.choices.empty() ? 0 : list.choices.front().id;
    section.fields.push_back (std::move (list));
    model.sections.push_back (std::move (section));
    return model;
}

// Entry point of the recursion: the depth limit counts from the graph passed here.
void appendVariantModuleFields (GraphDialogSection& section, Loomwork::Graph& graph,
                                const Serialization::VariantScopeState& scope, const juce::String& prefix)
{
    appendVariantModuleFieldsAt (section, graph, scope, prefix, 0);
}

//==============================================================================
void openCreateVariantDialog (const VariantDialogServices& services)
{
    if (services.host == nullptr || ! services.showDialog)
        return;

    auto& host = *services.host;
    GraphDialogModel model;
    {
        // Held while the document is read and its texts are copied into the model. The scope ends
        // before the dialog is shown, so the lock is not held while it opens.
        const juce::ScopedLock lock (host.getModelLock());
        const auto* document = host.getPatchDocument();
        // Lets the dialog open without a document, then with no description to fill in.
        static const Serialization::VariantSet noVariants;
        model = makeCreateVariantDialog (host.getActiveVariantName(), document != nullptr ? document->variants : noVariants);
    }

    // The callback owns a copy of the services, because the answer may arrive after the caller's
    // object or this function's locals are gone.
    services.showDialog (std::move (model), [services] (bool accepted, const GraphDialogModel& result)
    {
        if (! accepted || services.host == nullptr)
            return;
        const auto answer = readCreateVariantAnswer (result);
        // The right side is evaluated only when the save has failed, so a success never reaches
        // the failure message.
        if (! services.host->saveCurrentAsVariant (answer.name, answer.description, answer.captureMode) && services.showFailure)
            services.showFailure (juce::String (createVariantFailedText.data()));
    });
}

void openEditVariantDialog (const VariantDialogServices& services)
{
    if (services.host == nullptr || ! services.showDialog)
        return;

    auto& host = *services.host;
    const auto active = host.getActiveVariantName().trim();
    // Base has no membership or description to edit, so there is no dialog for it.
    if (active.isEmpty() || active == juce::String (baseVariantStoreName.data()))
        return;

    GraphDialogModel model;
    {
        // Covers the lookup and the building of the model, since `variant` points into the
        // document and the module list is read from the live graph.
        const juce::ScopedLock lock (host.getModelLock());
        auto* document = host.getPatchDocument();
        auto* graph = host.getActiveGraph();
        if (document == nullptr || graph == nullptr)
            return;
        const auto* variant = Serialization::findVariant (document->variants, active);
        if (variant == nullptr)
            return;
        model = makeEditVariantDialog (*variant, graph);
    }

    services.showDialog (std::move (model), [services] (bool accepted, const GraphDialogModel& result)
    {
        if (! accepted || services.host == nullptr)
            return;
        const auto answer = readEditVariantAnswer (result);
        if (! services.host->editActiveVariant (answer.name, answer.description, answer.members) && services.showFailure)
            services.showFailure (juce::String (editVariantFailedText.data()));
    });
}

void openVariantManagerDialog (const VariantDialogServices& services)
{
    if (services.host == nullptr || ! services.showDialog)
        return;

    auto& host = *services.host;
    GraphDialogModel model;
    // The dialog identifies variants by their position at opening. Keeping the names in that same
    // order lets the answer be turned back into names even if the document's variants have changed
    // meanwhile.
    juce::StringArray namesWhenOpened;
    {
        const juce::ScopedLock lock (host.getModelLock());
        const auto* document = host.getPatchDocument();
        // An empty list leaves nothing to reorder or delete, so no dialog opens.
        if (document == nullptr || document->variants.variants.empty())
            return;
        model = makeVariantManagerDialog (document->variants);
        for (const auto& variant : document->variants.variants)
            namesWhenOpened.add (variant.name);
    }

    services.showDialog (std::move (model), [services, namesWhenOpened] (bool accepted, const GraphDialogModel& result)
    {
        if (! accepted || services.host == nullptr)
            return;
        const auto answer = readVariantManagerAnswer (result, namesWhenOpened);
        // An answer without a value ends here quietly: nothing is applied and no failure is shown.
        if (! answer.has_value())
            return;
        if (! services.host->applyVariantManagerChanges (answer->order, answer->deleted) && services.showFailure)
            services.showFailure (juce::String (variantManagerFailedText.data()));
    });
}

// The name serves only the question, while the deletion itself takes none and acts on the active
// variant. Callers must therefore pass the active variant's name.
void requestDeleteActiveVariant (const VariantDialogServices& services, const juce::String& variantName)
{
    if (services.host == nullptr || ! services.confirm)
        return;

    auto* host = services.host;
    services.confirm ("Delete Variant", "Delete Variant \"" + variantName + "\"?", "Delete", "Cancel",
                      [host] { host->deleteActiveVariant(); });
}

//==============================================================================
void drawVariantPopupContents (const TopBarStatus& status, const MessageThreadPoster& post,
                               const VariantDialogServices& services)
{
    if (! status.hasDocument || ! post)
        return;

    // Posted calls keep this pointer and run after the frame has moved on, so `services` must
    // outlive them, and its `host` must be set for the calls that use it directly.
    const auto* servicesPointer = &services;
    // Wraps a row's action for the message thread. The reference to `post` is used only during
    // this draw; what is posted holds the services pointer and owns the action.
    const auto later = [&post, servicesPointer] (std::function<void (const VariantDialogServices&)> call)
    {
        post ([servicesPointer, call = std::move (call)] { call (*servicesPointer); });
    };
    // An empty name is taken as Base, so the Base row is ticked and the Base items below are
    // offered.
    const auto current = status.activeVariantName.isEmpty() ? juce::String (baseVariantStoreName.data()) : status.activeVariantName;
    const bool base = isBaseName (current);

    if (ImGui::MenuItem ("Base##variant-select-base", nullptr, base))
        later ([] (const VariantDialogServices& s) { s.host->selectVariantNamed (juce::String (baseVariantStoreName.data())); });

    for (std::size_t i = 0; i < status.variants.size(); ++i)
    {
        const auto& variant = status.variants[i];
        // The first variant is the one loaded when the patch opens, hence the mark. It is part of
        // the label only; comparing and selecting use the plain name.
        const auto label = i == 0 ? variant.name + " [start]" : variant.name;

        if (variantPopupRow (label, variant.name == current, static_cast<int> (i)))
        {
            // The name is copied into the call, because the status it comes from may have been
            // replaced by the time the call runs.
            later ([name = variant.name] (const VariantDialogServices& s) { s.host->selectVariantNamed (name); });
            ImGui::CloseCurrentPopup();
        }
        if (variant.description.isNotEmpty())
            variantTooltip (variant.description.toRawUTF8());
    }

    ImGui::Separator();
    if (ImGui::MenuItem ("Save Current as Variant..."))
        later ([] (const VariantDialogServices& s) { openCreateVariantDialog (s); });

    if (ImGui::MenuItem ("Reset Current"))
        later ([] (const VariantDialogServices& s) { s.host->revertToStoredVariant(); });
    variantTooltip ("Restore the current Base/Variant state to its stored values");

    // Matches `openVariantManagerDialog`, which opens nothing for an empty list.
    if (! status.variants.empty() && ImGui::MenuItem ("Variant Manager..."))
        later ([] (const VariantDialogServices& s) { openVariantManagerDialog (s); });

    // Base ends the popup here: the items further down change or delete a stored variant.
    if (base)
    {
        if (ImGui::MenuItem ("Update Base"))
            later ([] (const VariantDialogServices& s) { s.host->updateActiveVariant(); });
        return;
    }

    // Looked up in the status snapshot by exact name. If the active variant is not listed there,
    // the items that need it are left out for this frame.
    const auto found = std::find_if (status.variants.begin(), status.variants.end(),
                                     [&current] (const auto& v) { return v.name == current; });
    if (found == status.variants.end())
        return;

    // Copied for the posted calls, which must not refer to `found` once this frame is over.
    const auto name = found->name, description = found->description;

    if (ImGui::MenuItem ("Update Included Modules"))
        later ([] (const VariantDialogServices& s) { s.host->updateActiveVariant(); });
    variantTooltip ("Refresh values only for modules already included in this Variant");

    // Saves under the variant's own name and description, so it is replaced by a fresh capture
    // rather than joined by a second one.
    if (ImGui::MenuItem ("Update All Modules"))
        later ([name, description] (const VariantDialogServices& s)
               { s.host->saveCurrentAsVariant (name, description, VariantCaptureChoice::allModules); });
    variantTooltip ("Include every module and capture all current Variant values");

    if (ImGui::MenuItem ("Overwrite with Front Panel Modules"))
        later ([name, description] (const VariantDialogServices& s)
               { s.host->saveCurrentAsVariant (name, description, VariantCaptureChoice::frontPanelModules); });
    variantTooltip ("Clear old membership and recapture only modules represented on the front panel");

    if (ImGui::MenuItem ("Edit Variant..."))
        later ([] (const VariantDialogServices& s) { openEditVariantDialog (s); });

    ImGui::Separator();
    // The name is shown as given: the row's identity is fixed.
    ImGui::PushID ("variant-delete");
    const auto deleteLabel = ("Delete \"" + name + "\"...").toStdString();
    // Read before the Selectable advances the cursor, so the label can be painted onto the row,
    // whose own label is hidden behind "##".
    const auto deletePosition = ImGui::GetCursorScreenPos();
    // The row is given the label's width because its hidden label would not provide one. A click
    // asks for confirmation first and deletes nothing by itself.
    if (ImGui::Selectable ("##variant-delete-row", false, ImGuiSelectableFlags_None,
                           { ImGui::CalcTextSize (deleteLabel.c_str()).x, 0.0f }))
        later ([name] (const VariantDialogServices& s) { requestDeleteActiveVariant (s, name); });
    if (auto* drawList = ImGui::GetWindowDrawList())
        drawList->AddText (deletePosition, ImGui::GetColorU32 (ImGuiCol_Text), deleteLabel.c_str());
    ImGui::PopID();
}

} // namespace Quorvane::Nimbrel::UI
