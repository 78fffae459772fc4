/*
 * Edits a Pd patch module in two places: as a component that hosts the module's own editor, and as
 * an ImGui face drawn on the canvas. A face frame first pulls module changes into the two text
 * buffers, then draws boxes and buttons at positions computed from zoom and area. A press on
 * Compile copies the box texts into a task for the message thread; the task changes the module,
 * rebuilds the hosted editor and raises `operationFinished`, which a later face frame turns into
 * enabled buttons. Separate revision numbers record what the boxes and the hosted editor last saw,
 * so the two catch up independently.
 */
#include "ui/components/PdPatchPanel.h"

#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"
#include "ui/components/KnobRules.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float pdFaceLeastScale = 0.55f, pdFaceMostScale = 1.75f;
    // These floors and the section limits below are plain pixels that do not shrink with the zoom,
    // so in a very small node the face can extend past the area it was given.
    constexpr float pdFaceLeastWidth = 120.0f, pdFaceLeastHeight = 180.0f;
    constexpr float pdFaceLeastSection = 50.0f, pdFaceLeastBox = 32.0f;
    constexpr float pdFaceRoomForTwoSections = 100.0f;
    // The face's rows at scale 1, in pixels: the label above each box, the checkbox row, the two
    // buttons and the gap between them, and the status line beside them (the buttons' widths, two
    // gaps and 8 px in; 4 px down; never narrower than 20).
    constexpr float pdFaceLabelHeight = 18.0f, pdFaceCheckboxStep = 24.0f;
    constexpr float pdFaceCompileWidth = 92.0f, pdFaceResetWidth = 72.0f, pdFaceButtonHeight = 26.0f, pdFaceButtonGap = 6.0f;
    constexpr float pdFaceStatusOffset = 184.0f, pdFaceStatusDrop = 4.0f, pdFaceLeastStatusWidth = 20.0f;
} // namespace

PdPanelFaceLayout PdPanelFaceLayout::forArea (float zoom, ImVec2 origin, ImVec2 size) noexcept
{
    PdPanelFaceLayout layout;
    // The finite check comes first because `std::clamp` would pass a NaN through, and every
    // coordinate below would then be NaN too.
    const float s = std::isfinite (zoom) ? std::clamp (zoom, pdFaceLeastScale, pdFaceMostScale) : 1.0f;
    const float gap = 6.0f * s;

    layout.scale = s;
    layout.left = origin.x + 4.0f * s;
    layout.top = origin.y + 2.0f * s;
    layout.width = std::max (pdFaceLeastWidth, size.x - 8.0f * s);
    layout.height = std::max (pdFaceLeastHeight, size.y - 4.0f * s);

    // What the two sections share once the buttons block (54s) and one gap are taken.
    const float shared = layout.height - 54.0f * s - gap;
    // For zoom 1 and an area 404 high, the height is 400, `shared` is 400 - 54 - 6 = 340 and
    // `half` is (340 - 6) / 2 = 167. The manifest then starts 173 below the top and the checkbox
    // row 342 below it.
    const float half = (shared - gap) / 2.0f;
    // At scale 1.75 with the least height of 180, `shared` is 180 - 94.5 - 10.5 = 75, so the
    // section falls back to 50.
    layout.sectionHeight = shared > pdFaceRoomForTwoSections && half > pdFaceLeastSection ? half : pdFaceLeastSection;
    // The 18 is the label row above the box and must stay equal to `pdFaceLabelHeight`, which the
    // drawing code steps down by.
    layout.boxHeight = std::max (pdFaceLeastBox, layout.sectionHeight - 18.0f * s);
    layout.manifestTop = layout.top + layout.sectionHeight + gap;
    layout.controlsTop = layout.manifestTop + layout.sectionHeight + 2.0f * s;
    return layout;
}

//==============================================================================
PdPatchPanel::PdPatchPanel (Processors::PdPatchProcessor* module, const GraphViewTheme& viewTheme)
    : processor (module), theme (viewTheme)
{
    // Set before the null check, so a panel without a module has size limits as well.
    constrainer.setSizeLimits (420, 320, 1200, 1000);
    if (processor == nullptr)
        return;

    // The raw pointer is turned into a weak one for the posted tasks. If no `shared_ptr` owns the
    // module, the result is empty and `postTask` drops its tasks.
    weakProcessor = std::dynamic_pointer_cast<Processors::PdPatchProcessor> (processor->weak_from_this().lock());
    loadPdTextBuffer (patchBuffer, processor->patchText());
    loadPdTextBuffer (manifestBuffer, processor->manifestText());
    keepPinsStable = processor->preserveParameterPinsOnCompile.load();
    // Both sides start at the same revision, so the first frame and the first refresh do no second
    // load unless the module changes in between.
    textRevision = editorRevision = processor->patchRevision();
    rebuildEmbeddedEditor();
}

PdPatchPanel::~PdPatchPanel() = default;

void PdPatchPanel::resized()
{
    if (embeddedEditor != nullptr)
        embeddedEditor->setBounds (getLocalBounds());
}

// The face: the two texts in boxes of their own, the pins option, Compile and Reset, and the status.
// It changes only its own state; every change of the module is a posted task.
bool PdPatchPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    if (processor == nullptr)
        return true;

    // This has to run before the boxes are drawn, since it may replace the bytes they edit and
    // decides which buttons appear.
    beginFaceFrame (ImGui::GetFrameCount());
    // The context's theme wins over the copy taken at construction, so the face can follow a theme
    // change.
    const auto& liveTheme = context.theme != nullptr ? *context.theme : theme;
    const auto layout = PdPanelFaceLayout::forArea (context.zoom, context.origin, context.size);
    const auto s = layout.scale;
    const auto accent = ImGui::ColorConvertU32ToFloat4 (colourToImU32 (toColour (liveTheme.cPanelAccent).withAlpha (1.0f), 1.0f));
    const auto muted = ImGui::ColorConvertU32ToFloat4 (colourToImU32 (toColour (liveTheme.cNodeTextMuted).withAlpha (1.0f), 1.0f));
    const ImVec2 boxSize { layout.width, layout.boxHeight };

    ImGui::SetCursorScreenPos ({ layout.left, layout.top });
    ImGui::TextColored (accent, "PD PATCH");
    ImGui::SetCursorScreenPos ({ layout.left, layout.top + pdFaceLabelHeight * s });
    drawPdTextEditor ("##pd-patch-source", patchBuffer, boxSize);

    ImGui::SetCursorScreenPos ({ layout.left, layout.manifestTop });
    ImGui::TextColored (accent, "MANIFEST");
    ImGui::SetCursorScreenPos ({ layout.left, layout.manifestTop + pdFaceLabelHeight * s });
    drawPdTextEditor ("##pd-patch-manifest", manifestBuffer, boxSize);

    ImGui::SetCursorScreenPos ({ layout.left, layout.controlsTop });
    // ImGui writes to a local copy. A click updates the face's flag at once, while the module's
    // option follows when the posted task runs.
    if (auto keep = keepPinsStable; ImGui::Checkbox ("Keep parameter pins stable##pd-patch-preserve-pins", &keep))
    {
        keepPinsStable = keep;
        schedulePreserveParameterPins (keep);
    }

    const ImVec2 buttonsAt { layout.left, layout.controlsTop + pdFaceCheckboxStep * s };
    ImGui::SetCursorScreenPos (buttonsAt);
    drawFaceButtons (s);

    // The status beside the buttons, wrapped at the face's right edge.
    const auto statusX = layout.left + pdFaceStatusOffset * s;
    // With left 10 and width 400 at scale 1, the status starts at 194 and gets 410 - 194 = 216
    // pixels. At the least width of 120 the difference is -64, so the floor of 20 applies.
    const auto statusWidth = std::max (pdFaceLeastStatusWidth, layout.left + layout.width - statusX);
    ImGui::SetCursorScreenPos ({ statusX, buttonsAt.y + pdFaceStatusDrop * s });
    // ImGui expects the wrap position in window coordinates, so the window's screen position is
    // taken off and its scroll added back.
    ImGui::PushTextWrapPos (statusX + statusWidth - ImGui::GetWindowPos().x + ImGui::GetScrollX());
    ImGui::PushStyleColor (ImGuiCol_Text, muted);
    const auto status = faceStatusText();
    ImGui::TextUnformatted (status.c_str(), status.c_str() + status.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    return true;
}

// Compile and Reset, or while the face asks whether to run the text that came in, Allow and Cancel.
void PdPatchPanel::drawFaceButtons (float s)
{
    const ImVec2 compileSize { pdFaceCompileWidth * s, pdFaceButtonHeight * s }, resetSize { pdFaceResetWidth * s, pdFaceButtonHeight * s };
    // While an operation is pending the buttons are drawn but report no press. The value set here
    // stays in force until `EndDisabled`, which both ways out of this method must reach exactly
    // once.
    ImGui::BeginDisabled (pendingOperation != noOperation);
    if (askingToAllow)
    {
        const bool allow = ImGui::Button ("Allow##pd-patch-allow", compileSize);
        ImGui::SameLine (0.0f, pdFaceButtonGap * s);
        const bool cancel = ImGui::Button ("Cancel##pd-patch-cancel", resetSize);
        ImGui::EndDisabled();
        if (allow || cancel)
            answerAllowQuestion (allow);
        return;
    }

    const bool compile = ImGui::Button ("Compile##pd-patch-compile", compileSize);
    ImGui::SameLine (0.0f, pdFaceButtonGap * s);
    const bool reset = ImGui::Button ("Reset##pd-patch-reset", resetSize);
    ImGui::EndDisabled();
    if (compile)
        scheduleCompile();
    else if (reset)
        scheduleReset();
}

void PdPatchPanel::refresh()
{
    if (processor == nullptr)
        return;
    // The revision is read before the rebuild, so a change that lands while the editor is being
    // built still counts as new at the next refresh.
    if (const auto revision = processor->patchRevision(); revision != editorRevision)
    {
        editorRevision = revision;
        rebuildEmbeddedEditor();
    }
}

void PdPatchPanel::rebuildEmbeddedEditor()
{
    // The old editor leaves the component tree here but stays owned by `embeddedEditor` until the
    // move below destroys it.
    if (embeddedEditor != nullptr)
        removeChildComponent (embeddedEditor.get());

    std::unique_ptr<juce::Component> rebuilt (processor != nullptr ? processor->createEditor (theme) : nullptr);
    embeddedEditor = std::move (rebuilt);   // the old editor goes only after the new one exists

    if (embeddedEditor != nullptr)
    {
        // Passing a reference leaves ownership with `embeddedEditor`; the panel is just the
        // parent.
        addAndMakeVisible (*embeddedEditor);
        embeddedEditor->setBounds (getLocalBounds());
    }
}

//==============================================================================
void PdPatchPanel::beginFaceFrame (int frameNumber)
{
    if (processor == nullptr)
        return;

    // A face drawn in frame 41 and again in 42 keeps its own flag, because a posted change may not
    // have reached the module yet and reading it back would flip the checkbox. If the next frame
    // is 44, the module's value is taken again. The test below zero is needed for frame 0, where
    // -1 would otherwise look like the frame before.
    if (lastDrawnFrame < 0 || lastDrawnFrame != frameNumber - 1)
        keepPinsStable = processor->preserveParameterPinsOnCompile.load();
    lastDrawnFrame = frameNumber;

    // The revision is read before the texts: if the module changes in between, the older number is
    // stored and the next frame loads again. Loading replaces the buffers' contents, including
    // edits not yet compiled.
    if (const auto revision = processor->patchRevision(); revision != textRevision)
    {
        // Each text is a copy taken under the module's lock.
        loadPdTextBuffer (patchBuffer, processor->patchText());
        loadPdTextBuffer (manifestBuffer, processor->manifestText());
        textRevision = revision;
        askingToAllow = false;   // the question was about texts the module no longer has
    }

    // The exchange reads and clears the flag in one step, so one finished task clears the pending
    // operation once.
    if (operationFinished.exchange (false))
        pendingOperation = noOperation;
}

std::string PdPatchPanel::faceStatusText() const
{
    if (askingToAllow)
        return pdAllowWarningText;
    switch (pendingOperation)
    {
        case compileScheduled: return "Scheduling compile...";
        case resetScheduled:   return "Resetting...";
        default:               return processor != nullptr ? processor->statusText() : std::string();
    }
}

// The posted task runs on the message thread only while both the panel and its module exist.
template <typename Task>
void PdPatchPanel::postTask (Task task)
{
    // The task runs later, not inside this call, so it must own whatever it needs by value. The
    // locked `module` pointer keeps the module alive until the task returns.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PdPatchPanel> (this), weakModule = weakProcessor,
                                      task = std::move (task)]
    {
        auto* panel = safeThis.getComponent();
        const auto module = weakModule.lock();
        if (panel != nullptr && module != nullptr)
            task (*panel, *module);
    });
}

// Called from inside posted tasks, where `postTask` holds the module, so the raw `processor` still
// points to a live object. Storing the revision keeps `refresh` from rebuilding again for the same
// change.
void PdPatchPanel::finishTask()
{
    rebuildEmbeddedEditor();
    editorRevision = processor->patchRevision();
}

void PdPatchPanel::schedulePreserveParameterPins (bool keep)
{
    // This leaves `pendingOperation` alone, so the option can be changed while a compile or reset
    // is waiting.
    postTask ([keep] (PdPatchPanel& panel, Processors::PdPatchProcessor& module)
    {
        module.preserveParameterPinsOnCompile = keep;
        panel.finishTask();
    });
}

void PdPatchPanel::scheduleReset()
{
    if (processor == nullptr || pendingOperation != noOperation)
        return;

    pendingOperation = resetScheduled;
    // The flag must be cleared before posting. Cleared afterwards, it could wipe out the signal of
    // a task that had already finished, and the buttons would stay disabled.
    operationFinished = false;
    postTask ([] (PdPatchPanel& panel, Processors::PdPatchProcessor& module)
    {
        applyPdPatchUndoably (panel, module, "Reset Pd Patch", Processors::defaultPdPatchText(),
                              Processors::writePdManifest (Processors::defaultPdManifest()));
        panel.finishTask();
        // Raised last, so the face does not offer its buttons again before the module and the
        // hosted editor are updated.
        panel.operationFinished = true;
    });
}

void PdPatchPanel::scheduleCompile()
{
    if (processor == nullptr || pendingOperation != noOperation)
        return;

    // The text is copied at the press; typing after that does not alter what gets compiled.
    auto patch = readPdTextBuffer (patchBuffer);
    if (processor->compileNeedsAllow (patch))
    {
        askingToAllow = true;
        return;
    }

    pendingOperation = compileScheduled;
    operationFinished = false;
    postTask ([patch = std::move (patch), manifest = readPdTextBuffer (manifestBuffer)]
              (PdPatchPanel& panel, Processors::PdPatchProcessor& module)
    {
        applyPdPatchUndoably (panel, module, "Compile Pd Patch", patch, manifest);
        panel.finishTask();
        panel.operationFinished = true;
    });
}

void PdPatchPanel::answerAllowQuestion (bool allow)
{
    if (! askingToAllow || processor == nullptr || pendingOperation != noOperation)
        return;
    // Either answer ends the question, and a repeated answer stops at the check above.
    askingToAllow = false;
    if (! allow)
        return;

    pendingOperation = compileScheduled;
    operationFinished = false;
    // The module allows only its own text: should the box or the module have changed since the
    // question, nothing runs, and the next Compile asks again or runs the user's edit.
    postTask ([patch = readPdTextBuffer (patchBuffer), manifest = readPdTextBuffer (manifestBuffer)]
              (PdPatchPanel& panel, Processors::PdPatchProcessor& module)
    {
        allowAndCompilePdPatch (panel, module, patch, manifest);
        panel.finishTask();
        panel.operationFinished = true;
    });
}

} // namespace Quorvane::Nimbrel::UI
