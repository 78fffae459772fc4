#pragma once

#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/CanvasDialogPresenter.h"
#include "ui/canvas/CanvasDrawFlushes.h"
#include "ui/canvas/CanvasFramesAtExit.h"
#include "ui/canvas/CanvasInlineEditorHost.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasContextMenu.h"
#include "ui/canvas/CanvasInputLatch.h"
#include "ui/canvas/CanvasKeyRouting.h"
#include "ui/canvas/CanvasPointerController.h"
#include "ui/canvas/CanvasTextKeys.h"
#include "ui/canvas/FrontPanelBackgroundImage.h"
#include "ui/canvas/FrontPanelDecorations.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelLayoutInspector.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/PresetBrowserView.h"
#include "ui/canvas/CanvasPatchInformationPopup.h"
#include "ui/canvas/CanvasTopBar.h"
#include "ui/canvas/CanvasVariantMenu.h"
#include "ui/canvas/ImGuiAutomationManager.h"
#include "ui/canvas/CanvasMidiLearnBridge.h"
#include "ui/canvas/CanvasModuleBrowser.h"
#include "ui/canvas/CanvasModuleDock.h"
#include "ui/canvas/CanvasSavedSubmodules.h"
#include "ui/canvas/CanvasInspector.h"
#include "ui/canvas/InlineParameterEdits.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/InlineEditIdleCommit.h"
#include "ui/canvas/SubmoduleNavigationBar.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct ImGuiContext;
struct ImFont;

namespace Quorvane::Nimbrel::UI
{

// The graph view's immediate-mode canvas: one ImGui context drawn on an OpenGL context of its own.
//
// Threads: construction, destruction, attachment, the timer and every pointer event run on the
// message thread; `renderOpenGL` and the context callbacks run on the context's render thread.
// A frame holds the view's model lock, then the process-wide interface lock (never the other way
// round), while it builds ImGui's frame; it lets the model lock go before OpenGL draws the frame
// (and waits for it, with frame timing on), so the message thread never waits for the rasteriser.
// It only tries the model lock: while the message thread holds it the frame is skipped and
// the timer asks for another, so the message thread can detach the context under that lock without
// waiting on a frame that waits on it. Nothing in a frame calls a JUCE component or the system
// clipboard: such work is posted to the message thread with a weak reference to the canvas.
class ImGuiGraphCanvasComponent final : public GraphCanvasComponent,
                                        private juce::OpenGLRenderer,
                                        private juce::Timer
{
public:
    // `owner` is the graph view that made the canvas; it outlives it.
    explicit ImGuiGraphCanvasComponent (GraphCanvasHost& owner);
    ~ImGuiGraphCanvasComponent() override;

    //==============================================================================
    // The view's calls (message thread).
    void notifyGraphViewChanged() override {}
    void setRenderingEnabled (bool shouldRender) override;
    void stopFramesForClose() override;
    // Whether the canvas stopped its frames for good (its close began, or the process exits);
    // any thread.
    [[nodiscard]] bool areFramesStopped() const noexcept { return closing.load() || areCanvasFramesStoppedForExit(); }
    void showStatusToast (const juce::String& text, juce::uint32 expiryMs, float scale) override;
    void markGraphLoaded() override;
    void clearTransientState() override;
    void commitPendingInlineEdit() override;
    void finishFrontPanelGestures() override;
    void showAutomationManager() override;
    // Message thread: closes the automation manager's window (ending a MIDI learn in progress).
    void closeAutomationManager();
    // Whether the manager's window was drawn by the last frame; any thread that may take the model lock.
    [[nodiscard]] bool isAutomationManagerVisible() const;
    // The manager's state as the frames leave it (the caller holds the model lock).
    [[nodiscard]] const ImGuiAutomationManager& getAutomationManager() const noexcept { return automationManager; }
    [[nodiscard]] ImGuiAutomationManager& getAutomationManager() noexcept { return automationManager; }
    // The status toast's text as last set (shown until its expiry); any thread.
    [[nodiscard]] juce::String getStatusToastText() const
    {
        const juce::ScopedLock lock (toastLock);
        return toastText;
    }
    // The top bar as the last frame laid it out (the caller holds the model lock), and whether its
    // previous and next patch buttons are enabled.
    [[nodiscard]] const TopBarLayout& getTopBarLayout() const noexcept { return topBar.getLastLayout(); }
    [[nodiscard]] bool isPatchSteppingEnabled() const noexcept { return anyPresetLoadable.load(); }
    void refreshFrontPanelCaches() override;
    void openPresetBrowser() override;
    void revealInspectorParameter (NodeComponent* node, const std::string& parameterId) override;
    // Shows and focuses the inspector (a double click on a module, the inspector key); message thread.
    void showInspector (NodeComponent* node);
    // A right click (message thread; ImGuiGraphCanvasMenus.cpp): the node menu for a module, the
    // canvas menu for empty space or a cable, the control menu for a front-panel control.
    void openNodeContextMenuAt (NodeComponent* node, juce::Point<float> viewPosition);
    void openCanvasContextMenuAt (juce::Point<float> viewPosition);
    void openFrontPanelControlMenuAt (juce::Point<float> viewPosition, const juce::String& itemKey);
    // The module browser (message thread): open at a view point, creating at a graph point; open at
    // the pointer (or the graph area's centre) for Shift+Tab; close.
    void openModuleBrowser (juce::Point<float> viewPosition, juce::Point<float> graphPosition);
    void openModuleBrowserAtPointerOrCentre();
    void closeModuleBrowser();
    [[nodiscard]] bool isModuleBrowserOpen() const;
    // What the module browser's search field holds (takes the model lock).
    [[nodiscard]] std::string getModuleBrowserSearch() const;
    // The module dock (message thread): open (creating at a graph point), Tab's toggle, the close
    // button's and the top bar's visibility (posted), and the release of a row dragged out of it.
    void openModuleDock (bool clearSearch, juce::Point<float> viewPosition, juce::Point<float> graphPosition);
    void toggleModuleDock();
    void requestModuleDockVisibility (bool visible, bool focus);
    bool dropDockModule (juce::Point<float> releasePoint);
    [[nodiscard]] bool isModuleDockDragActive() const;
    // Where the inspector, the module browser and the dock were drawn in the last frame (empty
    // while hidden), for the pointer routing.
    struct OverlayWindowRects
    {
        CanvasRect inspector, moduleBrowser, moduleDock, panicMuteBanner, dspOffBanner;
    };
    [[nodiscard]] OverlayWindowRects getOverlayWindowRects() const;
    void setPendingDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                           GraphDialogFieldChangedCallback onFieldChanged) override;

    //==============================================================================
    // Guards every use of ImGui's one global current context, for every canvas in the process.
    // Lock order: after the view's model lock; before the processor's state mutex, a graph's
    // structure lock and a graph's mutex (see Loomwork::Graph::lockStructure).
    [[nodiscard]] static juce::CriticalSection& getInterfaceLock();

    // Whether the context draws on the component now: attached, and the component showing with a
    // size (the attachment lets the context go while it is hidden and takes it back when shown).
    [[nodiscard]] bool isContextAttached() const noexcept { return attached && openGLContext.isAttached(); }
    // How many times the canvas attached its OpenGL context (diagnostics; message thread).
    [[nodiscard]] int getContextAttachmentCount() const noexcept { return contextAttachments; }
    // How many OpenGL contexts the canvas's renderer started in (diagnostics; any thread).
    [[nodiscard]] int getOpenGLContextsMade() const noexcept { return openGLContextsMade.load(); }
    // Frames drawn since construction, and frames skipped because the model lock was busy.
    [[nodiscard]] int getFramesRendered() const noexcept { return framesRendered.load(); }
    [[nodiscard]] int getFramesSkipped() const noexcept { return framesSkipped.load(); }
    // Whether a canvas of the process lets its context go now (a close, the renderer turned off);
    // any thread.
    [[nodiscard]] static bool isAnyContextDetaching() noexcept { return contextsDetaching.load() > 0; }
    // The next frame is read back into an image (for tests and diagnostics); message thread.
    void requestFrameCapture();
    // The last captured frame, once one was; message thread.
    [[nodiscard]] std::optional<juce::Image> takeCapturedFrame();
    // Diagnostics (benchmarks): with timing on, each frame waits for OpenGL to finish its drawing
    // and records how long the whole frame took, in milliseconds, with the processor time the
    // render thread itself spent on it and the page faults it took (a loaded machine stretches
    // the first much more than these two).
    void setFrameTimingEnabled (bool shouldTime) noexcept { frameTiming = shouldTime; }
    [[nodiscard]] double getLastFrameMilliseconds() const noexcept { return lastFrameMilliseconds.load(); }
    [[nodiscard]] double getLastFrameThreadMilliseconds() const noexcept { return lastFrameThreadMilliseconds.load(); }
    [[nodiscard]] long getLastFramePageFaults() const noexcept { return lastFramePageFaults.load(); }
    // Diagnostics (benchmarks): when the render thread finished each step of the live context's
    // start, on the high-resolution millisecond counter (0: not yet, or that context closed): the
    // fonts ready (baked once per process), the ImGui context made, the renderer's shaders and
    // font texture made, the icons made, the first frame drawn (with OpenGL finished).
    struct StartupTimes
    {
        double contextMadeMs = 0.0, fontsReadyMs = 0.0, rendererReadyMs = 0.0, iconsReadyMs = 0.0, firstFrameMs = 0.0;
    };
    [[nodiscard]] StartupTimes getStartupTimes() const;
    // Diagnostics (tests): called on the render thread as each frame hands its draw data to OpenGL.
    // Set before the context is attached.
    void setSubmissionObserver (std::function<void()> observer) { submissionObserver = std::move (observer); }
    // Whether the last frame had an ImGui popup open (a menu, a combo): presses then go to ImGui.
    [[nodiscard]] bool isImGuiPopupOpen() const noexcept { return imguiPopupOpen.load(); }
    // How many ImGui popups the last frame drew, nested ones included (a combo's list in a popup).
    [[nodiscard]] int getImGuiOpenPopupCount() const noexcept { return imguiOpenPopups.load(); }
    // The graph's context menu as the openers and frames leave it (the caller holds the model lock).
    [[nodiscard]] const CanvasContextMenuState& getContextMenu() const noexcept { return contextMenu; }
    // The Patch Information popup's fields as the frames leave them (the caller holds the model lock).
    [[nodiscard]] const CanvasPatchInformationPopup& getPatchInformationPopup() const noexcept { return patchInformation; }
    // The root window's identifier: unique per canvas, so two editors never share ImGui state.
    [[nodiscard]] std::string getRootWindowId() const;

    // Inline edits: every change is noted (any thread); once they rest for 300 ms the timer calls
    // the hook (message thread), which records them as one undo step. Clearing the canvas's
    // transient state, and its destruction, commit a pending edit at once.
    void setIdleCommitHook (std::function<void()> hook) { inlineEdits.setCommitHook (std::move (hook)); }
    void noteInlineEdit() { inlineEdits.noteEdit (juce::Time::getMillisecondCounter()); }
    [[nodiscard]] bool hasPendingInlineEdit() const { return inlineEdits.hasPendingEdit(); }

    // The submodule navigation bar's place while a nested graph is edited in the Edit Graph view,
    // else empty; as the timer last read the view's place among nested graphs.
    [[nodiscard]] CanvasRect getSubmoduleBreadcrumbBounds() const;
    [[nodiscard]] SubmoduleNavigationBarModel getSubmoduleNavigationBar() const;

    //==============================================================================
    // Dialogs. A Yes/Cancel question whose `onConfirm` runs on the message thread when accepted;
    // any thread that may take the view's model lock.
    void requestConfirmationDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                    const juce::String& cancelText, std::function<void()> onConfirm);
    // Render thread, inside a frame under the model lock (the frame calls it; so can a test with
    // an ImGui context of its own). Outcomes are posted with a weak reference to the canvas.
    DialogFrameReport drawImguiMessageDialog();
    // Whether a dialog is installed: while one is, the canvas's own shortcuts rest. Any thread that
    // may take the model lock.
    [[nodiscard]] bool hasPendingDialog() const;

    // Inline parameter edits: render thread, from controls drawn in the frame.
    void recordInlineParameterEdit (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& parameterId,
                                    const Loomwork::Parameter& parameter, bool mayStart) override;
    // Message thread: commits a pending inline edit now.
    void flushPendingParameterEdit() { parameterEdits.flush(); }

    // What the frame's drawing asks of the message thread (module creation, structural edits,
    // commands, opening the module browser or dock): recorded from any thread, flushed by each frame
    // after it rendered, carried out on the message thread while this canvas exists.
    [[nodiscard]] CanvasDeferredRequests& getDeferredRequests() noexcept { return deferredRequests; }

    //==============================================================================
    // The preset browser (ImGuiCanvasPresetBrowser.cpp). Render thread: asks to load a preset,
    // with a confirmation first when the patch's structure was changed; the work is posted.
    void requestPresetBrowserLoad (const Presets::PresetRecord& record);
    // Message thread: loads through the view and fades the graph in; nothing without a loader.
    void performPresetBrowserLoad (const Presets::PresetRecord& record);
    // Message thread: the index the browser reads, instead of the process-wide one (tests).
    void setPresetIndex (std::shared_ptr<Presets::PresetIndexSource> index);
    [[nodiscard]] Presets::PresetBrowserModel* getPresetBrowserModel() const noexcept { return presetBrowserModel.get(); }
    [[nodiscard]] const PresetBrowserView& getPresetBrowserView() const noexcept { return presetBrowser; }

    // The front panel (ImGuiCanvasFrontPanel.cpp): its selection and view state, under the model lock.
    [[nodiscard]] FrontPanelSelection& getFrontPanelSelection() noexcept { return frontPanelSelection; }
    [[nodiscard]] FrontPanelView& getFrontPanelView() noexcept { return frontPanelView; }
    [[nodiscard]] FrontPanelEditGesture& getFrontPanelEdit() noexcept { return frontPanelEdit; }
    [[nodiscard]] FrontPanelLayoutInspector& getFrontPanelInspector() noexcept { return frontPanelInspector; }
    // Render thread, in a frame: the audio input or output channels a meter shows, with their
    // levels from the last copy of the channel meters the timer took.
    [[nodiscard]] std::vector<MeterChannelInfo> collectFrontPanelMeterChannels (MeterChannelKind kind) const;
    // Message thread: takes a new copy of the channel meters (the timer does, in the front-panel views).
    void refreshFrontPanelMeterReadings();

    // The front panel's background image (ImGuiCanvasFrontPanelBackground.cpp). Any thread: asks
    // for a file on the message thread and imports it. Render thread, in a frame (the layout
    // inspector): the "Background" section. The texture cache is under the model lock.
    void requestFrontPanelBackgroundImport();
    void drawFrontPanelBackgroundSection();
    [[nodiscard]] FrontPanelBackgroundTexture& getFrontPanelBackgroundTexture() noexcept { return backgroundTexture; }
    // Message thread: how the import asks for a file; by default the system's file chooser. The
    // chooser calls back with the file, or with none when cancelled.
    using BackgroundFileChooser = std::function<void (std::function<void (const juce::File&)> onChosen)>;
    void setBackgroundFileChooser (BackgroundFileChooser chooser) { backgroundFileChooser = std::move (chooser); }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void focusLost (FocusChangeType) override;
    bool keyStateChanged (bool isKeyDown) override;
    // Ctrl, Shift and Alt go to the frames from here and from the key and mouse events.
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override { noteModifiers (modifiers); }
    // The canvas's own keys first, then ImGui's text fields; what neither takes goes on to the
    // graph view (ImGuiGraphCanvasKeys.cpp). Calls that reach the view are posted, never made
    // under the interface lock.
    bool keyPressed (const juce::KeyPress& key) override;
    // The clock the Escape presses are counted by (tests); message thread.
    void setKeyClock (std::function<juce::uint32()> clock) { keyClock = std::move (clock); }
    void visibilityChanged() override { updateOpenGLAttachmentSoon(); }
    void parentHierarchyChanged() override { updateOpenGLAttachmentSoon(); }
    void resized() override;

    // Pointer input on the graph and its gestures (message thread).
    [[nodiscard]] CanvasPointerController& getPointerController() noexcept { return pointerInput; }

private:
    void updateOpenGLAttachment();
    // The same, from inside a change of the component's place or visibility: a context attached
    // there is dropped again by the change still under way, once its start and first frame are
    // done, and made again. A detach is never put off; an attach waits for the next message.
    void updateOpenGLAttachmentSoon();
    void detachContext();
    // Whether the module is still part of the patch the view shows (message thread).
    [[nodiscard]] bool isModuleOfShownPatch (const Loomwork::NodeProcessor& module) const;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void timerCallback() override;

    // Render thread, both locks held: ImGui's frame, built up to its draw data.
    void drawFrame (float width, float height, float scale);
    // Render thread, under the interface lock alone: hands the frame's draw data to OpenGL.
    void keepGraphDrawListRoom();
    void submitDrawData();
    // The top bar, its variant popup and patch information (ImGuiGraphCanvasTopBar.cpp).
    void setUpTopBar();
    void refreshTopBarStatus();                  // message thread, from the timer
    void drawTopBar();                           // render thread
    // Render thread: the panic mute's card while the mute is on, and below it the card that says DSP
    // is off while the "Kill DSP" parameter is on, in every view.
    void drawPanicMuteBanner();
    void drawActionMenus (const TopBarStatus& status);   // render thread, inside the actions popup
    void queueGraphCommand (int commandId, juce::Point<float> graphPosition);
    void drawAutomationManager();                // render thread (ImGuiGraphCanvasAutomation.cpp)
    void drawGraph();
    void drawStatusOverlays();
    void drawSubmoduleBreadcrumb();
    void drawPresetBrowserPlace();
    // The top bar's previous and next patch (ImGuiCanvasPatchStepping.cpp), message thread: the
    // timer keeps the preset model and whether any preset can be loaded; a click steps and loads.
    void refreshPatchStepping();
    void stepPatch (int direction);
    void closePresetBrowser();
    void ensurePresetBrowserModel();
    void drawFrontPanelPlace();
    void launchBackgroundFileChooser();          // message thread
    [[nodiscard]] FrontPanelBackgroundImportServices makeBackgroundImportServices();
    void requestFrontPanelControlMenu (const std::string& itemId, ImVec2 position);
    [[nodiscard]] FrontPanelControlServices makeFrontPanelControlServices();
    void captureFrame (int framebufferWidth, int framebufferHeight);
    void loadIconTextures();
    void releaseIconTextures();
    void updatePointerFromEvent (const juce::MouseEvent&);
    // Any thread: window events a round trip read off the connection wait in its queue, where the
    // message loop does not look (see CanvasWindowEventWake.h); the message thread is asked, once
    // until it has, to hand them out (`dispatchWaitingWindowEvents`).
    void askForWaitingWindowEvents();
    void dispatchWaitingWindowEvents();
    void noteModifiers (const juce::ModifierKeys&);   // message thread
    // Connects the pointer controller to the canvas's ImGui state, dialogs and focus
    // (ImGuiGraphCanvasPointer.cpp).
    void installPointerHooks();
    // The keyboard (ImGuiGraphCanvasKeys.cpp): what the canvas shows as a key arrives (model lock
    // held), and what the routing decided.
    [[nodiscard]] CanvasKeyState readKeyState (const juce::KeyPress& key);
    void runKeyAction (CanvasKeyAction action);
    void refreshSubmoduleNavigation();

    static const char* getClipboardText (void* userData);
    static void setClipboardText (void* userData, const char* text);

    //==============================================================================
    GraphCanvasHost& graphView;
    juce::OpenGLContext openGLContext;
    ImGuiContext* imguiContext = nullptr;   // render thread, between context creation and closing
    // Whether `imguiContext` exists, for the message thread: the key handler must not wait for the
    // interface lock, which a frame holds while OpenGL draws it.
    std::atomic<bool> imguiContextMade { false };
    ImFont* italicFont = nullptr;
    std::vector<std::unique_ptr<juce::OpenGLTexture>> iconTextures;

    bool renderingEnabled = false;               // message thread
    bool attached = false;                       // message thread
    int contextAttachments = 0;                  // message thread
    bool attachmentPosted = false;               // message thread
    std::atomic<int> openGLContextsMade { 0 };   // written by the render thread
    // Set by the message thread once `attachTo` returned, read by the frames (see `renderOpenGL`).
    std::atomic<bool> contextAttachmentSettled { false };
    std::function<void()> submissionObserver;    // set before attachment, called by the frames
    std::atomic<bool> closing { false };
    // The canvas's size as `resized` last saw it, for the frames: the component's bounds belong
    // to the message thread, which changes them while a frame draws.
    struct FrameSize
    {
        int width = 0, height = 0;
    };
    std::atomic<FrameSize> frameSize {};

    double lastFrameSeconds = 0.0;               // render thread
    std::atomic<int> framesRendered { 0 };
    std::atomic<int> framesSkipped { 0 };
    static inline std::atomic<int> contextsDetaching { 0 };
    std::atomic<bool> frameTiming { false };
    std::atomic<double> lastFrameMilliseconds { 0.0 };
    std::atomic<double> lastFrameThreadMilliseconds { 0.0 };
    std::atomic<long> lastFramePageFaults { 0 };
    // Render thread writes (one context start at a time), any thread reads.
    std::atomic<double> contextMadeMs { 0.0 }, fontsReadyMs { 0.0 }, rendererReadyMs { 0.0 };
    std::atomic<double> iconsReadyMs { 0.0 }, firstFrameMs { 0.0 };

    // Pointer state handed to the frame: single words written on the message thread.
    std::atomic<float> pointerX { -1.0e6f }, pointerY { -1.0e6f };
    // Wheel events that arrived (message thread) and that a frame has drawn (render thread): while
    // a notch waits for its frame, the knob turn it belongs to has not come to rest.
    std::atomic<std::uint32_t> wheelEventsArrived { 0 }, wheelEventsDrawn { 0 };
    CanvasInputLatch inputLatch;
    CanvasTextKeys textKeys;
    int lostReleaseTicks = 0;                    // message thread

    // Frame results read by the message thread's key and pointer routing.
    std::atomic<bool> imguiPopupOpen { false }, imguiItemActive { false }, imguiWantsInput { false };
    std::atomic<void*> windowEventConnection { nullptr };   // the OpenGL context's, while it lives
    // A call to hand out the window events waiting in the connection's queue is on its way to the
    // message thread (set by whoever found them, cleared by the call).
    std::atomic<bool> windowEventDispatchPosted { false };
    std::atomic<bool> imguiWantsTextInput { false }, imguiWantsKeyboard { false };
    // The popups the last frame drew, less those a frame has since closed (render thread), and the
    // closes Escape asked for that no frame has made yet (message thread adds, a frame takes them).
    std::atomic<int> imguiOpenPopups { 0 }, imguiPopupClosesAsked { 0 };
    // Set by a press the graph took (message thread), taken by the next frame: no ImGui window
    // keeps the keyboard focus, so a text field left active lets the keys go.
    std::atomic<bool> dropImGuiKeyboardFocus { false };
    CanvasRect imguiPopupBounds;   // the open popups as the last frame drew them; under the model lock
    bool pressIsDoubleClick = false;   // message thread: the press being handled is the system's double click
    std::function<juce::uint32()> keyClock;   // message thread; empty: the millisecond counter

    // The status toast: one slot, its three fields changed together.
    juce::CriticalSection toastLock;
    juce::String toastText;
    juce::uint32 toastExpiry = 0;
    float toastScale = 1.2f;
    std::atomic<double> graphLoadedTime { 0.0 };
    int repaintToggle = 0;                       // message thread

    // The clipboard as last read on the message thread; ImGui reads it on the render thread.
    juce::CriticalSection clipboardLock;
    std::string clipboardText;
    std::string clipboardTextForImGui;           // render thread: what the getter returned last

    // Posts to the message thread calls that run only while this canvas exists (made from
    // `weakThis` in the constructor).
    MessageThreadPoster postWhileAlive;
    // The single dialog slot: guarded by the view's model lock, which every frame holds.
    CanvasDialogPresenter dialogs;
    InlineParameterEdits parameterEdits;
    CanvasDeferredRequests deferredRequests;
    // Render thread: flushes the frame's drawing in pieces (see the class).
    CanvasDrawFlushes drawFlushes { [] (const ImDrawList*, const ImDrawCmd*) { juce::gl::glFlush(); } };

    // Its hook is the parameter edits' commit, installed by the constructor.
    InlineEditIdleCommit inlineEdits;

    // Where the view stands among nested graphs, read on the message thread by the timer (the
    // editor's scope hooks are not for the render thread) and handed to the frames whole.
    juce::CriticalSection navigationLock;
    bool editingNestedGraph = false;
    SubmoduleNavigationBarModel navigationBar;
    // The catalogue's module types the shown scope refuses (the editor's filter reads its scope
    // stack), for the frames' module dock and browser.
    std::vector<std::string> refusedModuleTypes;

    // Made on the message thread, copied by the frames into what they post.
    juce::WeakReference<ImGuiGraphCanvasComponent> weakThis;

    // The Edit Graph drawing: the scene read each frame, the pointer and gesture state it shows
    // (written under the view's model lock) and the frame's scratch space.
    CanvasGraphScene graphScene;
    CanvasGraphState graphState;
    CanvasGraphScratch graphScratch;
    // The draw list the frames draw the graph's modules into (render thread), and how many modules
    // the view shows (counted by the timer): before each frame takes the model lock, the list is
    // given room for all of them.
    ImDrawList* graphDrawList = nullptr;
    std::atomic<std::size_t> graphModulesShown { 0 };
    // Made after the state it writes.
    CanvasPointerController pointerInput;
    CanvasInspectorState inspectorState;   // render thread, under the model lock
    CanvasContextMenuState contextMenu;    // under the model lock
    CanvasModuleBrowserState moduleBrowser;  // under the model lock
    CanvasModuleDockState moduleDock;        // under the model lock
    // The module faces inside expanded host nodes.
    CanvasInlineEditorHost inlineEditorHost;

    // The preset browser: its model (made on the message thread when first needed) and view, both
    // read by the frames under the model lock.
    std::unique_ptr<Presets::PresetBrowserModel> presetBrowserModel;
    PresetBrowserView presetBrowser;
    // Whether the top bar may step to another patch: written by the timer, read by the frames.
    std::atomic<bool> anyPresetLoadable { false };
    std::optional<std::uint64_t> loadableCheckedGeneration;   // message thread
    int patchSteppingTicks = 0;                    // message thread
    // The front panel's view state, selection and open widget edit: render thread, model lock.
    FrontPanelView frontPanelView;
    FrontPanelSelection frontPanelSelection;
    FrontPanelEditGesture frontPanelEdit;
    FrontPanelLayoutInspector frontPanelInspector;
    // The channel meters as the message thread last copied them (under the model lock).
    ChannelMeterReadings frontPanelMeterReadings;
    // The background image's cache (model lock), the chooser of the import in progress and its
    // replacement in tests (message thread).
    FrontPanelBackgroundTexture backgroundTexture;
    std::unique_ptr<juce::FileChooser> backgroundImageChooser;
    BackgroundFileChooser backgroundFileChooser;
    // The top bar: what the message thread last read of the editor's state for it (under its
    // lock), the bar's own frame state, the variant dialogs' services and the information popup.
    // Where the last frame drew the panic mute banner (no area: not shown); the model lock guards it.
    CanvasRect panicMuteBannerRect;
    CanvasRect dspOffBannerRect;   // the same for the card that says DSP is off
    juce::CriticalSection topBarStatusLock;
    TopBarStatus topBarStatus;
    int topBarStatusTicks = 0;                   // message thread
    CanvasTopBar topBar;
    VariantDialogServices variantServices;
    CanvasPatchInformationPopup patchInformation;
    // The automation manager's window state: drawn by the frames, opened and bulk-edited on the
    // message thread under the model lock.
    ImGuiAutomationManager automationManager { graphView.getTheme() };
    // The manager's MIDI learn as the processor's capture sees it, polled by the timer.
    CanvasMidiLearnBridge midiLearnBridge { graphView };

    // Frame read-back.
    std::atomic<bool> captureRequested { false };
    juce::CriticalSection captureLock;
    std::optional<juce::Image> capturedFrame;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImGuiGraphCanvasComponent)
    JUCE_DECLARE_NON_COPYABLE (ImGuiGraphCanvasComponent)
};

// Registers the canvas as the graph view's canvas maker, with the check that this machine can make
// the OpenGL 3.2 context it draws on (message thread). Registering no maker removes both.
void registerImGuiGraphCanvas();

} // namespace Quorvane::Nimbrel::UI
