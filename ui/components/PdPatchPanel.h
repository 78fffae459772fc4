#pragma once

#include "ui/components/ConstrainedComponent.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"
#include "ui/components/PdTextBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Quorvane::Nimbrel::Processors { class PdPatchProcessor; }

namespace Quorvane::Nimbrel::UI
{

// Where the parts of the Pd panel's face go inside the inline area, for a zoom factor (clamped
// to 0.55..1.75) and the area's origin and size; the boxes keep at least 120 x 32 pixels and the
// sections at least 50, however small the node.
struct PdPanelFaceLayout
{
    float scale = 1.0f;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float sectionHeight = 0.0f;    // title and box
    float boxHeight = 0.0f;
    float manifestTop = 0.0f;      // top of the manifest section
    float controlsTop = 0.0f;      // top of the checkbox row

    [[nodiscard]] static PdPanelFaceLayout forArea (float zoom, ImVec2 origin, ImVec2 size) noexcept;
};

// The Pd patch module's editor. In the component view it hosts the module's own editor and
// builds it anew whenever the module's texts change. On the canvas its face edits the two texts
// in boxes of its own and posts every change of the module (pins option, reset, compile) to the
// message thread, behind weak references to the panel and the module.
//
// Threads: the face state (boxes, revisions it has seen, the pending operation) belongs to the
// canvas's render thread; `operationFinished` is the one value the posted tasks hand back. The
// module's texts, status and option are read through its locked copies and atomics.
class PdPatchPanel final : public ConstrainedComponent, public NativeEditorRefreshTarget, public IInlineNodeEditor
{
public:
    enum PendingOperation : std::int32_t { noOperation = 0, compileScheduled = 1, resetScheduled = 2 };

    PdPatchPanel (Processors::PdPatchProcessor* module, const GraphViewTheme& theme);
    ~PdPatchPanel() override;

    void resized() override;
    // Message thread, while the component view shows: a new revision rebuilds the embedded editor.
    void refresh() override;
    // The canvas's face: both texts, the pins option, Compile, Reset and the status (render thread).
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    //==============================================================================
    // The face's steps, render thread.

    // At the start of a face frame: a face that was hidden last frame takes the module's option
    // again; a new revision reloads both boxes; a finished task clears the pending operation.
    void beginFaceFrame (int frameNumber);
    // What the status line shows.
    [[nodiscard]] std::string faceStatusText() const;

    // Each posts one task to the message thread.
    void schedulePreserveParameterPins (bool keep);
    void scheduleReset();
    // A patch box that holds the module's text not allowed yet asks first, as Allow asks, and
    // posts nothing until the answer.
    void scheduleCompile();
    // The answer to that question: yes allows the text and compiles it, no leaves it silent.
    void answerAllowQuestion (bool allow);

    [[nodiscard]] PdTextBuffer& getPatchBuffer() noexcept { return patchBuffer; }
    [[nodiscard]] PdTextBuffer& getManifestBuffer() noexcept { return manifestBuffer; }
    [[nodiscard]] int getPendingOperation() const noexcept { return pendingOperation; }
    [[nodiscard]] bool isAskingToAllow() const noexcept { return askingToAllow; }
    [[nodiscard]] bool isKeepingPinsStable() const noexcept { return keepPinsStable; }
    [[nodiscard]] juce::Component* getEmbeddedEditor() const noexcept { return embeddedEditor.get(); }

private:
    // Message thread.
    void rebuildEmbeddedEditor();
    void finishTask();
    template <typename Task> void postTask (Task task);
    void drawFaceButtons (float scale);

    Processors::PdPatchProcessor* processor;
    std::weak_ptr<Processors::PdPatchProcessor> weakProcessor;
    GraphViewTheme theme;
    std::unique_ptr<juce::Component> embeddedEditor;
    PdTextBuffer patchBuffer, manifestBuffer;
    std::uint64_t textRevision = 0;     // render thread
    std::uint64_t editorRevision = 0;   // message thread
    int lastDrawnFrame = -1;
    bool keepPinsStable = true;
    int pendingOperation = noOperation;
    bool askingToAllow = false;   // Compile was pressed on the text that came in: Allow or Cancel
    std::atomic<bool> operationFinished { false };
};

} // namespace Quorvane::Nimbrel::UI
