#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "engine/NestedGraphs.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/CanvasDrawListRoom.h"
#include "ui/canvas/CanvasFontAtlas.h"
#include "ui/canvas/CanvasFramesAtExit.h"
#include "ui/canvas/CanvasFrameInput.h"
#include "ui/canvas/CanvasFrameRules.h"
#include "ui/canvas/CanvasIconImages.h"
#include "ui/canvas/CanvasGraphSceneSource.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasNavigationKeys.h"
#include "ui/canvas/CanvasRequestRunners.h"
#include "ui/canvas/CanvasWindowEventWake.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/OpenGLSupportProbe.h"
#include "ui/canvas/TopBarLayout.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
// The message loop's handler for a descriptor, which this canvas calls for the window connection
// (`dispatchWaitingWindowEvents`); the plug-in wrapper calls it the same way for the host's loop.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cmath>

#include <sys/resource.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int canvasTimerHz = 60;

    CanvasRect toCanvasRect (juce::Rectangle<float> r) noexcept { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

    std::string addressSuffix (const void* object)
    {
        return std::to_string (reinterpret_cast<std::uintptr_t> (object));
    }

    // The calling thread's processor time (ms) and minor page faults so far.
    std::pair<double, long> threadUsage() noexcept
    {
        rusage usage {};
        if (getrusage (RUSAGE_THREAD, &usage) != 0)
            return { 0.0, 0 };
        const auto ms = [] (const timeval& t) { return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_usec) * 0.001; };
        return { ms (usage.ru_utime) + ms (usage.ru_stime), usage.ru_minflt };
    }

    std::uint32_t withAlpha (ThemeColour colour, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::lround (std::clamp (alpha, 0.0f, 1.0f) * 255.0f));
        return (colour.argb & 0x00ffffffu) | (a << 24);
    }
} // namespace

juce::CriticalSection& ImGuiGraphCanvasComponent::getInterfaceLock()
{
    // Never destroyed: JUCE's shutdown frees the shared font atlas under this lock, and a process
    // may shut JUCE down from a static's destructor that runs after this function's statics are
    // gone (a test process does). A destroyed lock would be taken there.
    static auto* const lock = new juce::CriticalSection();
    return *lock;
}

ImGuiGraphCanvasComponent::ImGuiGraphCanvasComponent (GraphCanvasHost& owner)
    : graphView (owner),
      parameterEdits ([this] (Loomwork::NodeProcessor& module, const std::string& key, const juce::var& before, const juce::var& after)
                      {
                          if (isModuleOfShownPatch (module))
                              graphView.submitParameterChange (&module, key, before, after, false);
                      },
                      [this] (std::function<void()> call) { postWhileAlive (std::move (call)); },
                      makeUnconditionalPoster(),
                      [this] (juce::uint32 nowMs) { inlineEdits.noteEdit (nowMs); }),
      deferredRequests ([this] (std::function<void()> call) { postWhileAlive (std::move (call)); }),
      pointerInput (owner, graphState),
      inlineEditorHost (owner, [this] (std::function<void()> call) { postWhileAlive (std::move (call)); })
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::NormalCursor);

    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext.setRenderer (this);
    openGLContext.setContinuousRepainting (false);
    openGLContext.setComponentPaintingEnabled (false);

    weakThis = this;
    postWhileAlive = makePosterWhileAlive (weakThis);
    // A parameter gesture that rests for 300 ms becomes its undo step.
    inlineEdits.setCommitHook ([this] { parameterEdits.flush(); });
    installPointerHooks();
    setUpTopBar();
    midiLearnBridge.setPoster (postWhileAlive);
    automationManager.setPoster (postWhileAlive);
    deferredRequests.setHandlers (makeCanvasRequestHandlers (graphView, graphState));
    deferredRequests.setModuleBrowserOpener ([this] (PendingModuleBrowserOpen r) { openModuleBrowser (r.viewPosition, r.graphPosition); });
    deferredRequests.setModuleDockOpener ([this] (PendingModuleDockOpen r) { openModuleDock (r.clearSearch, r.viewPosition, r.graphPosition); });
    // Render thread: the frame flags are the previous frame's, as the faces' input rule wants them.
    graphScene.drawHostNodeInlineEditor = [this] (HostNodeComponent& node, const CanvasGraphScene& scene, CanvasGraphState& state)
    {
        return inlineEditorHost.drawHostNodeInlineEditor (node, scene, state,
                                                          { this, imguiPopupOpen.load(), imguiItemActive.load() });
    };
    startTimerHz (canvasTimerHz);
    enrolCanvasFramesForExit (*this);
}

ImGuiGraphCanvasComponent::~ImGuiGraphCanvasComponent()
{
    withdrawCanvasFramesFromExit (*this);
    stopFramesForClose();
    clearTransientState();
    // A mix drag the host was told of must not stay open once the editor is gone.
    topBar.closeOpenGestures();
    midiLearnBridge.disarm();
    openGLContext.setContinuousRepainting (false);
    openGLContext.setRenderer (nullptr);
}

void ImGuiGraphCanvasComponent::stopFramesForClose()
{
    // First, before anything here may call the window system: a frame that starts from now on
    // returns at once (see `renderOpenGL`), so the detach below waits only for one already
    // drawing, and nothing after it shares the display's lock with a frame of this canvas.
    closing = true;
    stopTimer();
    renderingEnabled = false;
    detachContext();
}

//==============================================================================
void ImGuiGraphCanvasComponent::setRenderingEnabled (bool shouldRender)
{
    if (shouldRender == renderingEnabled)
        return;

    renderingEnabled = shouldRender;
    updateOpenGLAttachment();
}

void ImGuiGraphCanvasComponent::updateOpenGLAttachment()
{
    if (closing || ! renderingEnabled)
    {
        detachContext();
        return;
    }

    // Attached once, when the component first has a window and a size; the context's attachment
    // then follows the component itself (a new window, hidden, resized). Attaching again would
    // replace the attachment while the render thread may be reading it.
    if (attached || getPeer() == nullptr || ! isShowing() || getWidth() <= 0 || getHeight() <= 0)
        return;

    openGLContext.attachTo (*this);
    attached = true;
    ++contextAttachments;
    // Published after `attachTo` stored the attachment: frames start once they see it.
    contextAttachmentSettled = true;
    openGLContext.triggerRepaint();
}

void ImGuiGraphCanvasComponent::resized()
{
    frameSize = FrameSize { getWidth(), getHeight() };
    updateOpenGLAttachmentSoon();
}

void ImGuiGraphCanvasComponent::updateOpenGLAttachmentSoon()
{
    // The context's attachment watches the component's parents and its window from the moment it
    // is made: made inside this change, it sees the window as new and starts the context again.
    if (closing || ! renderingEnabled || attached)
    {
        updateOpenGLAttachment();
        return;
    }

    if (attachmentPosted)
        return;

    attachmentPosted = true;
    postWhileAlive ([this]
    {
        attachmentPosted = false;
        updateOpenGLAttachment();
    });
}

void ImGuiGraphCanvasComponent::detachContext()
{
    if (! attached)
        return;

    contextAttachmentSettled = false;
    // Waits for a frame in progress; a frame never waits on the message thread, so this may run
    // under the view's model lock too.
    ++contextsDetaching;
    openGLContext.detach();
    --contextsDetaching;
    attached = false;
}

void ImGuiGraphCanvasComponent::showStatusToast (const juce::String& text, juce::uint32 expiryMs, float scale)
{
    const juce::ScopedLock lock (toastLock);
    toastText = text;
    toastExpiry = expiryMs;
    toastScale = clampToastScale (scale);
}

void ImGuiGraphCanvasComponent::markGraphLoaded()
{
    graphLoadedTime = juce::Time::getMillisecondCounterHiRes();
}

void ImGuiGraphCanvasComponent::revealInspectorParameter (NodeComponent* node, const std::string& parameterId)
{
    // The frame reads the inspector state under the model lock.
    const juce::ScopedLock modelLock (graphView.getModelLock());
    revealInInspector (graphState, node, parameterId, juce::Time::getMillisecondCounter());
}

void ImGuiGraphCanvasComponent::showInspector (NodeComponent* node)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    graphState.inspectedNode = node;
    graphState.inspectorVisible = true;
    graphState.inspectorFocusRequest = true;
}

bool ImGuiGraphCanvasComponent::isModuleOfShownPatch (const Loomwork::NodeProcessor& module) const
{
    // A turn of a patch replaced since (a reload) must not become a step of the new patch's
    // history. Controls draw modules of the shown graph or of the active one (the front panel's);
    // a view that names neither has nothing to compare with.
    const auto isIn = [&module] (Loomwork::Graph* graph)
    {
        return graph != nullptr && Loomwork::findModuleById (*graph, module.id).get() == &module;
    };
    auto* shown = graphView.getGraph();
    auto* active = graphView.getActiveGraph();
    return (shown == nullptr && active == nullptr) || isIn (shown) || (active != shown && isIn (active));
}

void ImGuiGraphCanvasComponent::commitPendingInlineEdit()
{
    // The idle commit's hook is the record's commit; a record a pointer press already flushed
    // leaves the idle flag behind, and a record whose flag went with a replaced hook (tests) is
    // committed all the same.
    inlineEdits.commitNow();
    parameterEdits.flush();
}

void ImGuiGraphCanvasComponent::clearTransientState()
{
    commitPendingInlineEdit();
    lostReleaseTicks = 0;
    // The view calls this when it lets its components go: no pointer to one may outlive them.
    const juce::ScopedLock modelLock (graphView.getModelLock());
    pointerInput.forgetGestures();
    forgetCanvasGraphComponents (graphState);
}

void ImGuiGraphCanvasComponent::setPendingDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                                                  GraphDialogFieldChangedCallback onFieldChanged)
{
    // The frame reads the slot under the model lock; recursive, so installs made during a frame
    // take it again.
    const juce::ScopedLock lock (graphView.getModelLock());
    dialogs.setPendingDialog (std::move (model), std::move (onResult), std::move (onFieldChanged));
}

void ImGuiGraphCanvasComponent::requestConfirmationDialog (const juce::String& title, const juce::String& message,
                                                           const juce::String& confirmText, const juce::String& cancelText,
                                                           std::function<void()> onConfirm)
{
    const juce::ScopedLock lock (graphView.getModelLock());
    dialogs.requestConfirmationDialog (title, message, confirmText, cancelText, std::move (onConfirm));
}

DialogFrameReport ImGuiGraphCanvasComponent::drawImguiMessageDialog()
{
    // Outcomes carry the canvas's weak reference: owners' callbacks may write the canvas's state,
    // and a canvas closed meanwhile must not be touched.
    const DialogFrameContext context { graphView.getTheme(), juce::Time::getMillisecondCounter(),
                                       juce::Time::getMillisecondCounterHiRes(), postWhileAlive };
    return dialogs.draw (context);
}

bool ImGuiGraphCanvasComponent::hasPendingDialog() const
{
    const juce::ScopedLock lock (graphView.getModelLock());
    return dialogs.isDialogPending();
}

void ImGuiGraphCanvasComponent::recordInlineParameterEdit (const std::shared_ptr<Loomwork::NodeProcessor>& module,
                                                           const std::string& parameterId,
                                                           const Loomwork::Parameter& parameter, bool mayStart)
{
    parameterEdits.record (module, parameterId, parameter, mayStart, juce::Time::getMillisecondCounter());
}

void ImGuiGraphCanvasComponent::requestFrameCapture()
{
    captureRequested = true;
    openGLContext.triggerRepaint();
}

std::optional<juce::Image> ImGuiGraphCanvasComponent::takeCapturedFrame()
{
    const juce::ScopedLock lock (captureLock);
    auto frame = std::move (capturedFrame);
    capturedFrame.reset();
    return frame;
}

std::string ImGuiGraphCanvasComponent::getRootWindowId() const
{
    return "NimbrelGpuCanvas##" + addressSuffix (this);
}

//==============================================================================
void ImGuiGraphCanvasComponent::updatePointerFromEvent (const juce::MouseEvent& event)
{
    pointerX = event.position.x;
    pointerY = event.position.y;
    inputLatch.movePointer (event.position.x, event.position.y);
    noteModifiers (event.mods);
}

void ImGuiGraphCanvasComponent::noteModifiers (const juce::ModifierKeys& mods)
{
    inputLatch.setModifiers (mods.isCtrlDown(), mods.isShiftDown(), mods.isAltDown());
}

void ImGuiGraphCanvasComponent::mouseMove (const juce::MouseEvent& event) { updatePointerFromEvent (event); pointerInput.mouseMove (event); }
void ImGuiGraphCanvasComponent::mouseDrag (const juce::MouseEvent& event) { updatePointerFromEvent (event); pointerInput.mouseDrag (event); }

void ImGuiGraphCanvasComponent::mouseExit (const juce::MouseEvent& event)
{
    noteModifiers (event.mods);
    pointerX = -1.0e6f;
    pointerY = -1.0e6f;
    inputLatch.movePointer (pointerX.load(), pointerY.load());
    pointerInput.mouseExit (event);
}

// The controller flushes a pending knob turn first (an undo right after it must find its step)
// and hands the buttons to the latch.
void ImGuiGraphCanvasComponent::mouseDown (const juce::MouseEvent& event)
{
    updatePointerFromEvent (event);
    // The system's count, from the events' own times: the press reaches ImGui as a double click
    // however late the message thread handles it.
    pressIsDoubleClick = event.getNumberOfClicks() >= 2;
    pointerInput.mouseDown (event);
    pressIsDoubleClick = false;
}

void ImGuiGraphCanvasComponent::mouseUp (const juce::MouseEvent& event) { updatePointerFromEvent (event); pointerInput.mouseUp (event); }
void ImGuiGraphCanvasComponent::mouseDoubleClick (const juce::MouseEvent& event) { updatePointerFromEvent (event); pointerInput.mouseDoubleClick (event); }

void ImGuiGraphCanvasComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    updatePointerFromEvent (event);
    // Every notch counts, however many arrive between two frames, where the pointer was as it turned.
    if (inputLatch.turnWheel (wheelNotchesOf (wheel.deltaX), wheelNotchesOf (wheel.deltaY)))
        ++wheelEventsArrived;
    inlineEdits.holdPending (juce::Time::getMillisecondCounter());
    pointerInput.mouseWheelMove (event, wheel);
}

void ImGuiGraphCanvasComponent::focusLost (FocusChangeType)
{
    inputLatch.releaseAll();
    pointerInput.focusLost();
}

bool ImGuiGraphCanvasComponent::keyStateChanged (bool isKeyDown)
{
    forwardCanvasNavigationKeys (inputLatch);

    // A paste is about to reach a text field: the frame cannot read the system clipboard itself.
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    noteModifiers (mods);

    if (isKeyDown && mods.isCommandDown() && juce::KeyPress::isKeyCurrentlyDown ('v'))
    {
        const auto text = juce::SystemClipboard::getTextFromClipboard().toStdString();
        const juce::ScopedLock lock (clipboardLock);
        clipboardText = text;
    }

    return false;
}

//==============================================================================
void ImGuiGraphCanvasComponent::timerCallback()
{
    // The process exits on another thread: the frames wait for its end, and so does the rest.
    if (areCanvasFramesStoppedForExit())
        return;
    // Read before the context attaches, so that the first frame has the view's place already.
    refreshSubmoduleNavigation();
    updateOpenGLAttachment();
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    const auto anyButtonHeld = mods.isAnyMouseButtonDown();
    // The pointer query above, or a frame, may have read a click off the window connection: it
    // must not wait there for the next pointer motion.
    askForWaitingWindowEvents();
    // A knob held still mid-drag has not gone idle: its gesture ends with the release. Nor has a
    // wheel turn whose notches no frame has drawn yet (frames can be slower than the rest time).
    const bool wheelDrawn = wheelEventsDrawn.load() == wheelEventsArrived.load() || ! isContextAttached();
    if (! anyButtonHeld && wheelDrawn)
        inlineEdits.commitIfRested (juce::Time::getMillisecondCounter());
    if (graphView.getViewMode() == EditorViewMode::presetBrowser)
        ensurePresetBrowserModel();
    else if (graphView.getViewMode() != EditorViewMode::editGraph)
        refreshFrontPanelMeterReadings();
    refreshTopBarStatus();
    midiLearnBridge.pollOnMessageThread();
    refreshPatchStepping();
    // The map changes only on this thread: read here, the count sizes the frames' draw list.
    graphModulesShown = graphView.getNodeComponents().size();

    if (! anyButtonHeld)
        for (int button = 0; button < CanvasInputLatch::buttonCount; ++button)
            inputLatch.releaseButton (button);

    // A gesture whose release never arrived is completed as if released.
    const auto lostRelease = stepLostRelease (lostReleaseTicks, anyButtonHeld, pointerInput.isInteractionActive());
    lostReleaseTicks = lostRelease.lostReleaseTicks;
    if (lostRelease.completeGesture)
        pointerInput.completePointerInteraction();

    CanvasRepaintInput input;
    input.closing = closing;
    input.attached = isContextAttached();
    input.showing = isShowing();
    input.viewMode = graphView.getViewMode();
    input.anyButtonHeld = anyButtonHeld;
    if (input.viewMode == EditorViewMode::operate || input.viewMode == EditorViewMode::layout)
    {
        const juce::ScopedLock lock (graphView.getModelLock());
        input.anyMeterLive = frontPanelView.meterStates.anyLive();
    }
    input.repaintToggle = repaintToggle;
    const auto decision = decideCanvasRepaint (input);
    repaintToggle = decision.repaintToggle;

    if (decision.repaint)
        openGLContext.triggerRepaint();
}

void ImGuiGraphCanvasComponent::refreshSubmoduleNavigation()
{
    const auto navigation = graphView.getSubmoduleNavigation();
    auto model = makeSubmoduleNavigationBarModel (navigation);
    auto refused = refusedCatalogueModuleTypes (graphView);
    const juce::ScopedLock lock (navigationLock);
    if (refused != refusedModuleTypes)
        refusedModuleTypes = std::move (refused);

    if (editingNestedGraph == navigation.editingNestedGraph && navigationBar == model)
        return;

    editingNestedGraph = navigation.editingNestedGraph;
    navigationBar = std::move (model);
}

SubmoduleNavigationBarModel ImGuiGraphCanvasComponent::getSubmoduleNavigationBar() const
{
    const juce::ScopedLock lock (navigationLock);
    return navigationBar;
}

CanvasRect ImGuiGraphCanvasComponent::getSubmoduleBreadcrumbBounds() const
{
    bool nested = false;
    {
        const juce::ScopedLock lock (navigationLock);
        nested = editingNestedGraph;
    }
    const juce::ScopedLock modelLock (graphView.getModelLock());
    const auto regions = graphView.computeLayoutRegions();
    return submoduleBreadcrumbBounds (toCanvasRect (regions.graphArea), toCanvasRect (regions.topBar),
                                      graphView.getViewMode() == EditorViewMode::editGraph, nested);
}

//==============================================================================
void ImGuiGraphCanvasComponent::askForWaitingWindowEvents()
{
    if (windowEventsWaitingOn (windowEventConnection.load()) < 0 || windowEventDispatchPosted.exchange (true))
        return;
    postWhileAlive ([this] { dispatchWaitingWindowEvents(); });
}

void ImGuiGraphCanvasComponent::dispatchWaitingWindowEvents()
{
    windowEventDispatchPosted = false;
    // Message thread only. Inside the window system's own dispatch (a handler that pumped the
    // loop), that dispatch hands the rest out once the handler returns.
    static bool dispatching = false;
    const auto connection = windowEventsWaitingOn (windowEventConnection.load());
    if (connection < 0 || dispatching)
        return;
    const juce::ScopedValueSetter<bool> nested (dispatching, true);
    // What the loop calls when the connection has something to read: it hands out every event in
    // the queue, in order. The canvas may be gone once it returns (an event closed the editor).
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

void ImGuiGraphCanvasComponent::newOpenGLContextCreated()
{
    const CanvasFrameWorkAtExit contextCreation;
    // The driver is loaded now: exit stops the frames before it destroys the driver's objects.
    renewCanvasFramesExitHook();
    ++openGLContextsMade;
    openGLContext.setSwapInterval (1);
    contextMadeMs = rendererReadyMs = iconsReadyMs = firstFrameMs = 0.0;
    // Baked once per process (started before the window appeared); every context shares them.
    // Waited for without the interface lock, which the bake holds.
    const auto fonts = sharedCanvasFontAtlas();
    const juce::ScopedLock interfaceLock (getInterfaceLock());
    fontsReadyMs = juce::Time::getMillisecondCounterHiRes();
    imguiContext = ImGui::CreateContext (fonts.atlas);
    imguiContextMade = true;
    ImGui::SetCurrentContext (imguiContext);
    ImGui::StyleColorsDark();

    auto& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;   // the component sets the cursor
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.GetClipboardTextFn = &ImGuiGraphCanvasComponent::getClipboardText;
    io.SetClipboardTextFn = &ImGuiGraphCanvasComponent::setClipboardText;
    io.ClipboardUserData = this;
    mapCanvasNavigationKeys (io);

    auto& style = ImGui::GetStyle();
    style.WindowRounding = 4.0f;
    style.WindowBorderSize = 4.0f;
    style.AntiAliasedLines = true;
    style.AntiAliasedFill = true;

    io.FontDefault = fonts.regular;
    italicFont = fonts.italic;
    contextMadeMs = juce::Time::getMillisecondCounterHiRes();
    // Uploads the shared atlas into this context's own texture and names it in the atlas. The
    // context keeps the name as its user data: its frames name it in the atlas again, as the
    // other canvases name theirs in between (all under the interface lock).
    ImGui_ImplOpenGL3_Init ("#version 150");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    io.UserData = io.Fonts->TexID;
    rendererReadyMs = juce::Time::getMillisecondCounterHiRes();
    // The icons are made by the first frame (see `renderOpenGL`): making a texture here would ask
    // the context for its component while the message thread may still be storing it.
}

ImGuiGraphCanvasComponent::StartupTimes ImGuiGraphCanvasComponent::getStartupTimes() const
{
    return { contextMadeMs.load(), fontsReadyMs.load(), rendererReadyMs.load(), iconsReadyMs.load(), firstFrameMs.load() };
}

void ImGuiGraphCanvasComponent::loadIconTextures()
{
    releaseIconTextures();

    for (const auto& image : canvasIconImages (graphView))
    {
        std::unique_ptr<juce::OpenGLTexture> texture;
        if (image.isValid())
        {
            texture = std::make_unique<juce::OpenGLTexture>();
            texture->loadImage (image);
        }
        iconTextures.push_back (std::move (texture));
    }
}

void ImGuiGraphCanvasComponent::releaseIconTextures()
{
    for (auto& texture : iconTextures)
        if (texture != nullptr)
            texture->release();

    iconTextures.clear();
}

void ImGuiGraphCanvasComponent::openGLContextClosing()
{
    graphDrawList = nullptr;   // goes with the ImGui context
    // The connection may close once no context uses it (the window system shut down).
    windowEventConnection = nullptr;
    // The steps belong to the context that goes: a context started again reports its own.
    contextMadeMs = fontsReadyMs = rendererReadyMs = iconsReadyMs = firstFrameMs = 0.0;
    releaseIconTextures();
    // The context is current only here and in the frames: the background texture goes now.
    backgroundTexture.deleteRetiredTextures (true);
    topBar.abandonFrameState();

    if (imguiContext == nullptr)
        return;

    const juce::ScopedLock interfaceLock (getInterfaceLock());
    ImGui::SetCurrentContext (imguiContext);
    ImGui::GetIO().Fonts->SetTexID (ImGui::GetIO().UserData);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext (imguiContext);
    imguiContext = nullptr;
    imguiContextMade = false;
}

//==============================================================================
void ImGuiGraphCanvasComponent::renderOpenGL()
{
    // No frame before `attachTo` returned on the message thread: making a texture (the icons, a
    // background image) asks the context for its component, which `attachTo` stores after the
    // render thread started. Nor once the close began: the close waits for a frame under way.
    const CanvasFrameWorkAtExit frameWork;
    if (closing || imguiContext == nullptr || ! contextAttachmentSettled.load())
        return;

    // Every canvas draws on the one render thread, and a canvas letting its context go waits
    // until that thread is through the canvases' list: under load a pass over the other open
    // editors' frames froze the host's interface for seconds. Skipped meanwhile; the timer asks
    // for the next frame.
    if (isAnyContextDetaching())
    {
        ++framesSkipped;
        return;
    }

    // Before the model lock: a background image's upload takes a while, and nobody waits for it.
    backgroundTexture.uploadFinishedDecodes();
    keepGraphDrawListRoom();

    // Only tried: a frame never waits for the message thread (see the class comment). Held while
    // ImGui's frame is built from the model, and let go before OpenGL draws it.
    std::optional<juce::ScopedTryLock> modelLock;
    modelLock.emplace (graphView.getModelLock());

    if (! modelLock->isLocked())
    {
        ++framesSkipped;
        return;
    }

    const auto frameStartMs = juce::Time::getMillisecondCounterHiRes();
    const bool timed = frameTiming.load();
    const auto usageAtStart = timed ? threadUsage() : std::pair<double, long> {};
    // Taken as the frame starts: a frame already drawing when the capture was asked for may not
    // show what the caller changed just before asking.
    const bool captureThisFrame = captureRequested.exchange (false);
    const auto scale = static_cast<float> (openGLContext.getRenderingScale());
    const auto size = frameSize.load();
    const auto width = static_cast<float> (size.width), height = static_cast<float> (size.height);
    const auto framebufferWidth = std::max (1, static_cast<int> (std::lround (width * scale)));
    const auto framebufferHeight = std::max (1, static_cast<int> (std::lround (height * scale)));
    const juce::Colour background (CanvasPalette::fromTheme (graphView.getTheme()).canvasBackground.argb);

    const bool firstFrame = iconTextures.empty();
    if (firstFrame)
    {
        loadIconTextures();   // the first frame of each context
        iconsReadyMs = juce::Time::getMillisecondCounterHiRes();
    }

    {
        const juce::ScopedLock interfaceLock (getInterfaceLock());
        ImGui::SetCurrentContext (imguiContext);
        ImGui::GetIO().Fonts->SetTexID (ImGui::GetIO().UserData);
        drawFrame (width, height, scale);
        // Still under both locks: the requests only move out of their slots and are posted.
        deferredRequests.flushAll();

        // The draw data is the ImGui context's own copy of what to draw (vertices, indices and
        // texture names, none of which the message thread frees): the model is not needed to
        // submit it, and the message thread should not wait for the rasteriser. Nor is it needed
        // for the background and the cables, which the frame read into copies and draws now,
        // under the modules, in the list ImGui draws before its windows.
        modelLock.reset();
        drawGraphUnderlay (*ImGui::GetBackgroundDrawList(), graphScratch.underlay);
        ImGui::Render();
        juce::gl::glViewport (0, 0, framebufferWidth, framebufferHeight);
        juce::OpenGLHelpers::clear (background);
        submitDrawData();
    }
    // A press read off the window connection by this thread's driver calls would wait there.
    windowEventConnection = currentWindowEventConnection();
    askForWaitingWindowEvents();

    if (timed || firstFrame)
    {
        juce::gl::glFinish();
        if (firstFrame)
        {
            firstFrameMs = juce::Time::getMillisecondCounterHiRes();
            // The driver made what the first frame's draws needed (its shaders' objects among
            // them): exit stops the frames before it destroys those too.
            renewCanvasFramesExitHook();
        }
    }

    if (timed)
    {
        lastFrameMilliseconds = juce::Time::getMillisecondCounterHiRes() - frameStartMs;
        const auto usage = threadUsage();
        lastFrameThreadMilliseconds = usage.first - usageAtStart.first;
        lastFramePageFaults = usage.second - usageAtStart.second;
    }

    if (captureThisFrame)
        captureFrame (framebufferWidth, framebufferHeight);

    ++framesRendered;
}

void ImGuiGraphCanvasComponent::keepGraphDrawListRoom()
{
    if (graphDrawList == nullptr)
        return;   // no frame drew the graph yet
    // The cables go into the background list, which grows under the interface lock alone.
    const auto room = graphFrameDrawListRoom (std::max (graphModulesShown.load(), graphScene.nodes.size()), 0);
    bool grew = false;
    {
        // Taken alone and let go before the frame tries the model lock: the room is made through
        // ImGui's allocator, which the other canvases' frames use under this lock.
        const juce::ScopedLock interfaceLock (getInterfaceLock());
        ImGui::SetCurrentContext (imguiContext);
        grew = reserveDrawListRoom (*graphDrawList, room);
    }
    // The new room's pages are mapped under no lock: only this thread's frames use the list.
    if (grew)
        mapDrawListStorage (*graphDrawList);
}

void ImGuiGraphCanvasComponent::submitDrawData()
{
    auto* drawData = ImGui::GetDrawData();
    if (drawData == nullptr)
        return;
    if (submissionObserver)
        submissionObserver();
    drawFlushes.insertInto (*drawData);
    ImGui_ImplOpenGL3_RenderDrawData (drawData);
}

void ImGuiGraphCanvasComponent::drawFrame (float width, float height, float scale)
{
    auto& io = ImGui::GetIO();
    io.DisplaySize = { width, height };
    io.DisplayFramebufferScale = { scale, scale };

    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    io.DeltaTime = static_cast<float> (frameDeltaSeconds (now, lastFrameSeconds));
    lastFrameSeconds = now;

    // The pointer, its buttons and the wheel as the events come, a transition or a turn at a time.
    io.MouseWheel = 0.0f;
    io.MouseWheelH = 0.0f;
    inputLatch.applyTo (io);
    // From the message thread's events: asking the X server here would write the process-wide
    // modifier state the message thread writes too.
    inputLatch.applyModifiersTo (io);
    // What is typed right after a field opens waits for the field (model lock held: the requests
    // are written under it).
    textKeys.applyTo (io, pointerInput.renameFieldAsksForKeys() || moduleBrowser.focusSearch || moduleDock.focusSearch);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    inputLatch.applyDoubleClicksTo (io);
    beginCanvasFrameInput (dropImGuiKeyboardFocus.exchange (false));
    const auto popupCloses = imguiPopupClosesAsked.exchange (0);
    imguiOpenPopups -= popupCloses;
    closeInnermostPopups (popupCloses);

    ImGui::SetNextWindowPos ({ 0.0f, 0.0f }, ImGuiCond_Always, { 0.0f, 0.0f });
    ImGui::SetNextWindowSize (io.DisplaySize);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 0.0f, 0.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor (ImGuiCol_WindowBg, IM_COL32 (0, 0, 0, 0));
    constexpr ImGuiWindowFlags rootFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
                                         | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                         | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings
                                         | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin (getRootWindowId().c_str(), nullptr, rootFlags);

    drawTopBar();
    const auto viewMode = graphView.getViewMode();
    if (viewMode != EditorViewMode::presetBrowser && presetBrowser.open)
        presetBrowser.markClosed();
    if (viewMode == EditorViewMode::editGraph)
        drawGraph();
    else if (viewMode == EditorViewMode::presetBrowser)
        drawPresetBrowserPlace();
    else
        drawFrontPanelPlace();
    drawCanvasContextMenu (contextMenu, graphView, deferredRequests);
    drawStatusOverlays();
    drawPanicMuteBanner();
    drawAutomationManager();
    drawImguiMessageDialog();
    // A front-panel widget gesture whose widget went (a view change before its release) keeps its step.
    frontPanelEdit.endFrame (graphView, currentFrontPanelEditSurroundings (graphView));

    imguiPopupOpen = ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    imguiPopupBounds = openPopupBounds();
    imguiOpenPopups = countOpenPopups();
    imguiItemActive = ImGui::IsAnyItemActive();
    imguiWantsInput = imguiPopupOpen.load() || imguiItemActive.load();
    imguiWantsTextInput = io.WantTextInput;
    imguiWantsKeyboard = io.WantCaptureKeyboard;
    // Whatever the notches changed has been noted as an edit by now.
    wheelEventsDrawn = wheelEventsDrawn.load() + static_cast<std::uint32_t> (inputLatch.wheelTurnsTaken());

    ImGui::End();
    ImGui::PopStyleColor (1);
    ImGui::PopStyleVar (2);
}

void ImGuiGraphCanvasComponent::drawGraph()
{
    auto* drawList = ImGui::GetWindowDrawList();
    if (drawList == nullptr)
        return;
    fillCanvasGraphScene (graphScene, graphView);
    graphDrawList = drawList;
    // Where this frame shows the pointer, as ImGui's widgets see it: a click still queued is made
    // where it happened, and the faces must judge what lies under it from the same place.
    const auto& io = ImGui::GetIO();
    graphState.pointerPosition = ImGui::IsMousePosValid (&io.MousePos) ? io.MousePos : ImVec2 { -1.0e6f, -1.0e6f };
    graphState.graphLoadedTimeMs = graphLoadedTime.load();
    // What lies under the modules is drawn once the frame let go of the model lock (`renderOpenGL`).
    drawGraphCanvasOverUnderlay (*drawList, graphScene, graphState, graphScratch, juce::Time::getMillisecondCounterHiRes());
    pointerInput.drawRenameField (graphScene, CanvasPalette::fromTheme (graphView.getTheme()), postWhileAlive);
    drawCanvasInspector (graphState, inspectorState,
                         makeCanvasInspectorEnvironment (graphView, *this, deferredRequests, postWhileAlive, [this] { flushPendingParameterEdit(); },
                                                         juce::Time::getMillisecondCounter()));
    // The library's saved submodules come from the preset browser's model, which the timer makes;
    // what the shown scope refuses, from the timer's copy.
    auto refused = [this]
    {
        const juce::ScopedLock lock (navigationLock);
        return refusedModuleTypes;
    }();
    const auto moduleSources = moduleListSourcesWithSavedSubmodules (graphView, presetBrowserModel.get(),
                                                                     moduleListSourcesRefusing (graphView.getModuleCatalog(), std::move (refused)));
    const auto indexing = isIndexingSavedSubmodules (graphView, presetBrowserModel.get());
    if (! drawModuleDock (moduleDock, graphView, moduleSources, deferredRequests, indexing, italicFont))
        requestModuleDockVisibility (false, false);
    if (! drawModuleBrowser (moduleBrowser, graphView, moduleSources, deferredRequests, indexing))
        inputLatch.releaseButtonsShown();
}

void ImGuiGraphCanvasComponent::drawStatusOverlays()
{
    auto* drawList = ImGui::GetWindowDrawList();

    if (drawList == nullptr)
        return;

    juce::String text;
    juce::uint32 expiry = 0;
    float scale = toastDefaultScale;
    {
        const juce::ScopedLock lock (toastLock);
        text = toastText;
        expiry = toastExpiry;
        scale = toastScale;
    }

    const auto area = toCanvasRect (graphView.computeLayoutRegions().graphArea);

    if (! area.hasArea())
        return;

    drawSubmoduleBreadcrumb();

    const auto remaining = toastRemainingMs (expiry, juce::Time::getMillisecondCounter());

    if (text.isEmpty() || remaining <= 0)
        return;

    const auto s = clampToastScale (scale);
    const auto utf8 = text.toStdString();
    auto* font = ImGui::GetFont();
    const auto fontSize = ImGui::GetFontSize() * s;
    const auto textSize = font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, utf8.c_str(), utf8.c_str() + utf8.size());
    const auto layout = computeToastLayout (area, textSize, s);
    const auto fade = toastFade (remaining);
    const auto palette = CanvasPalette::fromTheme (graphView.getTheme());

    // Over every window: a notice given from the preset browser or the automation manager would
    // otherwise lie under that panel, a dark smudge on its dark fill.
    drawList = ImGui::GetForegroundDrawList();
    drawList->AddRectFilled (layout.box.topLeft(), layout.box.bottomRight(),
                             argbToImU32 (withAlpha (palette.overlayFill, 0.94f * fade), 1.0f), layout.cornerRadius);
    drawList->AddRect (layout.box.topLeft(), layout.box.bottomRight(),
                       argbToImU32 (withAlpha (palette.accentColour, 0.72f * fade), 1.0f), layout.cornerRadius,
                       ImDrawFlags_RoundCornersAll, layout.borderThickness);
    drawList->AddText (font, fontSize, layout.textPosition, argbToImU32 (withAlpha (palette.overlayText, 0.98f * fade), 1.0f),
                       utf8.c_str(), utf8.c_str() + utf8.size());
}

void ImGuiGraphCanvasComponent::drawSubmoduleBreadcrumb()
{
    SubmoduleNavigationBarModel model;
    {
        const juce::ScopedLock lock (navigationLock);
        if (! editingNestedGraph)
            return;
        model = navigationBar;
    }

    const auto regions = graphView.computeLayoutRegions();
    const auto bounds = submoduleBreadcrumbBounds (toCanvasRect (regions.graphArea), toCanvasRect (regions.topBar),
                                                   graphView.getViewMode() == EditorViewMode::editGraph, true);
    const auto choice = drawSubmoduleNavigationBar (bounds, model, CanvasPalette::fromTheme (graphView.getTheme()));

    // Leaving or entering a graph replaces what the view shows: done on the message thread.
    if (choice.up)
        juce::MessageManager::callAsync ([weak = weakThis] {
            if (weak != nullptr)
                weak->graphView.navigateUp();
        });

    if (choice.level.has_value())
        juce::MessageManager::callAsync ([weak = weakThis, level = *choice.level] {
            if (weak != nullptr)
                weak->graphView.navigateToLevel (level);
        });
}

void ImGuiGraphCanvasComponent::captureFrame (int framebufferWidth, int framebufferHeight)
{
    juce::Image image (juce::Image::ARGB, framebufferWidth, framebufferHeight, true);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        juce::gl::glPixelStorei (juce::gl::GL_PACK_ALIGNMENT, 4);

        // OpenGL reads from the bottom row up: read row by row into the image's rows.
        for (int row = 0; row < framebufferHeight; ++row)
            juce::gl::glReadPixels (0, framebufferHeight - 1 - row, framebufferWidth, 1, juce::gl::GL_BGRA,
                                    juce::gl::GL_UNSIGNED_BYTE, pixels.getLinePointer (row));
    }

    const juce::ScopedLock lock (captureLock);
    capturedFrame = std::move (image);
}

//==============================================================================
const char* ImGuiGraphCanvasComponent::getClipboardText (void* userData)
{
    if (userData == nullptr)
        return "";

    // Render thread: the system clipboard is read on the message thread (when a paste key goes
    // down); this hands out the copy it left.
    auto& canvas = *static_cast<ImGuiGraphCanvasComponent*> (userData);
    const juce::ScopedLock lock (canvas.clipboardLock);
    canvas.clipboardTextForImGui = canvas.clipboardText;
    return canvas.clipboardTextForImGui.c_str();
}

void ImGuiGraphCanvasComponent::setClipboardText (void* userData, const char* text)
{
    if (userData == nullptr)
        return;

    auto& canvas = *static_cast<ImGuiGraphCanvasComponent*> (userData);
    const auto copied = juce::String::fromUTF8 (text != nullptr ? text : "");
    {
        const juce::ScopedLock lock (canvas.clipboardLock);
        canvas.clipboardText = copied.toStdString();
    }
    juce::MessageManager::callAsync ([weak = canvas.weakThis, copied] {
        if (weak != nullptr)
            juce::SystemClipboard::copyTextToClipboard (copied);
    });
}

//==============================================================================
namespace
{
    // Closes the renderer check's kept display connection when the plug-in's framework shuts
    // down, which it does once the last instance is gone (before a host unloads the plug-in),
    // never at the process's exit while editors may still draw.
    class KeptProbeDisplayRelease final : public juce::DeletedAtShutdown
    {
    public:
        ~KeptProbeDisplayRelease() override
        {
            current = nullptr;
            releaseKeptProbeDisplay();
        }

        // Message thread.
        static void ensure()
        {
            if (current == nullptr)
                current = new KeptProbeDisplayRelease();
        }

    private:
        static inline KeptProbeDisplayRelease* current = nullptr;
    };
} // namespace

void registerImGuiGraphCanvas()
{
    registerGraphCanvasMaker ([] (GraphCanvasHost& view) -> std::unique_ptr<GraphCanvasComponent> {
        return std::make_unique<ImGuiGraphCanvasComponent> (view);
    });
    registerGraphCanvasRendererCheck ([] {
        // An editor is about to draw with the canvas: its fonts bake while the driver loads.
        startBakingCanvasFonts();
        const auto version = probeCanvasOpenGLContext();
        KeptProbeDisplayRelease::ensure();
        return version.has_value() && isCanvasOpenGLVersion (*version);
    });
}

} // namespace Quorvane::Nimbrel::UI
