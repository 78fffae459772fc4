#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "ui/canvas/BackgroundDecodeWorker.h"
#include "ui/canvas/BackgroundDecoderProcess.h"
#include "ui/canvas/FrontPanelBackgroundRules.h"

#include <imgui.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
class FrontPanelEditGesture;

// The CPU time one background decode's child process may take before it is killed and the image
// refused with the reason. The largest valid images (a 4096 x 4096 PNG, say) take 2 to 2.7 s of
// it on a machine loaded thirty to forty times over (its cores shared, its caches cold), under a
// second on an idle one: the budget leaves them about twice that. A decode that never ends is
// answered when the budget is spent.
inline constexpr double backgroundDecodeCpuBudgetSeconds = 5.0;

//==============================================================================
// The decoded background images and their OpenGL textures.
//
// Images are decoded in a child process (BackgroundDecoderProcess.h) that a worker thread of the
// cache's own starts and watches, never inside a frame nor on the
// message thread: a frame that needs an image not decoded yet starts its decode and draws the
// panel without it. A child that uses more than `backgroundDecodeCpuBudgetSeconds` of CPU time is
// killed and reaped, and the decode fails with the reason; nothing, the cache's destructor
// included, waits for a decode (see `BackgroundDecodeWorker`). The render thread makes the
// textures of finished decodes at the start of a frame, before it takes the model lock
// (`uploadFinishedDecodes`), and a frame then only picks the texture of its asset. The few images decoded last stay with their textures (within
// `backgroundDecodedCacheBytes`), so pages with backgrounds of their own are not decoded again
// when they become active.
//
// `prepare` and `releaseBackgroundTexture` run under the graph view's model lock (the frames on the
// render thread, the import and the clear on the message thread). The cache's own state has a
// small lock that is taken last and under which nothing is called out: no decode, no OpenGL, no
// callback. A texture can only be deleted where its OpenGL context is current, so
// `releaseBackgroundTexture` only retires it, and the render thread deletes retired textures at
// its next frame's start or when the context closes.
//
// A decode that fails is reported through `onFailure` (from the render thread) and remembered for
// its asset, so that the frames do not decode the same data again: a failure of the image until
// the cache is released, one that says nothing about the image (the machine too busy, the decoder
// ended from outside, no process to be had) only while the asset stays shown. Shown again (after
// another asset, or none, was shown), it is decoded again.
//
// Only the background shown is worth decoding: when a frame asks for another asset (the user steps
// through patches or pages), the decodes of the others are dropped, the queued ones at once and
// the running one with its child killed, so that the one shown starts next.
class FrontPanelBackgroundTexture
{
public:
    FrontPanelBackgroundTexture();
    // Never waits: a decode in progress finishes on its own and its result is thrown away.
    ~FrontPanelBackgroundTexture();

    // Under the model lock: the frames draw no image until the next `prepare`; the texture shown
    // is retired and the failures are forgotten. Decoded images stay for a later `prepare`.
    void releaseBackgroundTexture();

    // Render thread, context current: deletes every retired texture, and every texture when
    // `includingCurrent` (the context is closing; the images stay and get new textures later).
    void deleteRetiredTextures (bool includingCurrent);

    // Render thread, context current, without the model lock (at a frame's start): deletes the
    // retired textures, makes the textures of the decodes
    // that finished since the last call and reports their failures. Cheap when there is nothing
    // to do.
    void uploadFinishedDecodes();

    // Under the model lock: takes an image already decoded (by the import) for `assetId`, so that
    // it is not decoded again.
    void adoptDecodedImage (const juce::String& assetId, juce::Image image);

    struct Prepared
    {
        ImTextureID textureId = nullptr;
        int width = 0, height = 0;
    };

    // Render thread, under the model lock: the texture for `asset`, or nothing yet (its decode is
    // started, or running, or its texture is made at the next frame's start), or nothing at all
    // (the asset does not decode, or no texture could be made).
    [[nodiscard]] std::optional<Prepared> prepare (const Serialization::FrontPanelAsset& asset);

    // Any thread: decodes file data in a child process started from the worker; `onDecoded` runs
    // once, on the worker (and never once the cache is gone).
    void decodeInBackground (std::shared_ptr<const juce::MemoryBlock> data, const juce::String& mimeType,
                             std::function<void (BackgroundDecodeResult)> onDecoded);

    // Makes a texture from an image; the render thread's OpenGL upload unless a test replaces it.
    using TextureMaker = std::function<std::unique_ptr<juce::OpenGLTexture> (const juce::Image&)>;
    void setTextureMaker (TextureMaker maker) { makeTexture = std::move (maker); }
    // Set before the first frame; called from the render thread.
    std::function<void (const juce::String& assetId, const juce::String& problem)> onFailure;
    // The CPU time a decode's child may take before it is killed (tests lower it); for the
    // decodes started after.
    void setDecodeCpuBudgetSeconds (double seconds) noexcept { decodeCpuBudgetSeconds = seconds; }
    // How long a decode waits for its child whatever CPU time it takes (tests shorten it); for
    // the decodes started after.
    void setDecoderWaits (BackgroundDecoderWaits waits) noexcept
    {
        decodeSilenceSeconds = waits.silenceSeconds;
        decodeDeadlineSeconds = waits.deadlineSeconds;
    }

    //==============================================================================
    // For tests, benchmarks and diagnostics.
    [[nodiscard]] juce::String getCachedAssetId() const;
    // Its decode failed and it is not decoded again: for good (a failure of the image) or until
    // it is shown again.
    [[nodiscard]] bool hasFailed (const juce::String& assetId) const;
    [[nodiscard]] juce::Image getImage() const;
    [[nodiscard]] int getDecodeCount() const noexcept { return decodeCount.load(); }
    [[nodiscard]] std::size_t getRetiredTextureCount() const;
    [[nodiscard]] std::size_t getKeptImageCount() const;
    [[nodiscard]] bool hasTexture() const;
    // True once no decode is queued or running and every finished one has been collected by
    // `uploadFinishedDecodes` (tests wait for it with a generous bound).
    [[nodiscard]] bool isIdle() const;

private:
    struct Kept
    {
        juce::String assetId;
        juce::Image image;
        std::unique_ptr<juce::OpenGLTexture> texture;
    };
    struct Finished
    {
        juce::String assetId;
        BackgroundDecodeResult result;
        bool failureOfTheImage;   // a failure that is the image's own, remembered until the cache is released
    };
    // Where decodes leave their results: shared with the jobs, so a job that outlives the cache
    // leaves its result where nothing reads it. Its lock is a leaf.
    struct DecodeInbox
    {
        juce::CriticalSection lock;
        std::vector<Finished> finished;

        void add (Finished one);
    };

    [[nodiscard]] Kept* findKept (const juce::String& assetId);
    void keep (Kept kept);   // under `lock`
    void startDecode (const Serialization::FrontPanelAsset& asset);   // under `lock`
    void dropDecodesNotFor (const juce::String& assetId);               // under `lock`

    juce::CriticalSection lock;   // guards everything below but the worker; taken last, nothing is called out under it
    juce::String cachedAssetId;   // the asset the frames draw; its entry is the last of `kept`
    juce::String wantedAssetId;   // the asset the last `prepare` asked for: the one shown, drawn or not yet
    std::vector<Kept> kept;       // oldest first
    std::vector<std::unique_ptr<juce::OpenGLTexture>> retired;
    juce::StringArray pendingAssetIds, failedAssetIds;
    // Failed for no fault of the image: not decoded again while the asset stays the one wanted.
    juce::StringArray failedWhileShownAssetIds;
    std::atomic<int> decodeCount { 0 };
    std::atomic<double> decodeCpuBudgetSeconds { backgroundDecodeCpuBudgetSeconds };
    std::atomic<double> decodeSilenceSeconds { backgroundDecoderSilenceSeconds };
    std::atomic<double> decodeDeadlineSeconds { backgroundDecoderDeadlineSeconds };
    TextureMaker makeTexture;
    const std::shared_ptr<DecodeInbox> inbox = std::make_shared<DecodeInbox>();
    // Each job has its own stop flag, which the worker sets when it drops the job or goes: the
    // running decode's child is then killed at once.
    BackgroundDecodeWorker worker;
};

// The decoded images the cache keeps for assets not shown, beside the one shown: two at the
// pixel cap.
inline constexpr std::size_t backgroundDecodedCacheBytes = 128u * 1024u * 1024u;

//==============================================================================
// Drawing (render thread, inside a frame under the model lock).

// The artboard's backdrop (base, gradient, the image or the empty-panel design, the sheen and
// the outline) over `artboard`. `state` may be null (no front panel).
void drawFrontPanelBackdrop (ImDrawList& drawList, CanvasRect artboard, const Serialization::FrontPanelState* state,
                             Settings::FrontPanelVisualStyle style, std::uint32_t accentArgb,
                             FrontPanelBackgroundTexture& cache);

// The image of `placement` alone, clipped to `area`; true when it was drawn.
bool drawFrontPanelBackgroundImage (ImDrawList& drawList, const Serialization::FrontPanelState& state,
                                    const Serialization::FrontPanelBackground& placement, CanvasRect area,
                                    FrontPanelBackgroundTexture& cache);

// The "Background" section of the layout inspector, for the panel's own placement: the image's
// name, import, clear (one undo step), scaling (one step) and opacity (one step per drag).
// `requestImport` starts the import (it posts; the section returns at once). Nothing without a
// front panel.
void drawFrontPanelBackgroundSection (GraphCanvasHost& host, FrontPanelEditGesture& gesture,
                                      FrontPanelBackgroundTexture& cache, const std::function<void()>& requestImport);

//==============================================================================
// The import (message thread).

// What the import needs of the canvas.
struct FrontPanelBackgroundImportServices
{
    GraphCanvasHost* host = nullptr;
    FrontPanelBackgroundTexture* cache = nullptr;
    // The canvas's dialog slot; the result arrives on the message thread while the canvas exists.
    std::function<void (GraphDialogModel, GraphDialogResultCallback)> showDialog;
    // Tells the user why nothing was imported (the canvas's status toast).
    std::function<void (const juce::String&)> showMessage;
    // Decodes the file's data away from the message thread (the cache's worker) and hands the
    // result back on the message thread while the canvas exists. Without it nothing is imported.
    using DecodeDone = std::function<void (BackgroundDecodeResult)>;
    std::function<void (std::shared_ptr<const juce::MemoryBlock>, const juce::String& mimeType, DecodeDone)> decode;
};

// The chosen file: read it, refuse it with a message when it is over 8 MiB, have it decoded
// (`services.decode`) and refuse it with the reason when it cannot be shown, ask first above
// 1 MiB, else import it. A missing, unreadable or empty file changes nothing. Message thread; the
// decode's answer arrives later.
void receiveFrontPanelBackgroundFile (const FrontPanelBackgroundImportServices& services, const juce::File& file);

// Stores the file as a new asset and makes it the panel's background (Fill, opacity 1, no offset,
// scale 1), as one undo step "Import Front Panel Background". `decoded`, when valid, is handed to
// the cache. False without a front panel.
bool importFrontPanelBackground (const FrontPanelBackgroundImportServices& services, const juce::File& file,
                                 const juce::MemoryBlock& data, juce::Image decoded = {});

} // namespace Quorvane::Nimbrel::UI
