/*
 * Draws the picture behind the front panel, keeps decoded pictures and their textures for it, and
 * imports new ones. Each frame asks `prepare` for the wanted asset; when its image is not kept, a
 * worker has it decoded in a child process and the answer waits in the inbox.
 * `uploadFinishedDecodes` then turns waiting answers into textures at a frame's start, with the
 * OpenGL context current, so an image shows some frames after it is first asked for. `lock` guards
 * the kept images, the retired textures and the lists of asset ids; the inbox has its own lock. An
 * import decodes the file before it changes the document, then hands over the image so that it
 * need not be decoded again.
 */
#include "ui/canvas/FrontPanelBackgroundImage.h"

#include "ui/canvas/BackgroundDecoderProcess.h"

#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float backdropRoundingMeaty = 9.0f;
    constexpr float backdropRoundingFlat = 1.0f;
    constexpr float sheenMaximumHeight = 110.0f;
    constexpr float backgroundSectionButtonHeight = 28.0f;

    // `argb` with its alpha replaced by `alpha` (0..1).
    std::uint32_t backdropArgb (std::uint32_t argb, float alpha) noexcept
    {
        // The alpha already in `argb` is thrown away, not multiplied. For example 0xff101927 at
        // 0.88 gives 0.88 * 255 = 224.4, rounded to 224 (0xe0), so the result is 0xe0101927.
        const auto a = static_cast<std::uint32_t> (std::lround (std::clamp (alpha, 0.0f, 1.0f) * 255.0f));
        return (argb & 0x00ffffffu) | (a << 24);
    }

    ImU32 backdropPacked (std::uint32_t argb, float alpha) noexcept { return argbToImU32 (backdropArgb (argb, alpha), 1.0f); }

    // Needs a current OpenGL context on the calling thread, as any texture upload does.
    std::unique_ptr<juce::OpenGLTexture> uploadBackgroundTexture (const juce::Image& image)
    {
        auto texture = std::make_unique<juce::OpenGLTexture>();
        texture->loadImage (image);
        // The driver may finish the copy when the texture is first drawn, under the model lock:
        // it finishes here, before the frame takes it.
        juce::gl::glFinish();
        return texture;
    }

    // The empty panel's design: rings about a point below the centre, and faint rules.
    void drawEmptyPanelDesign (ImDrawList& drawList, CanvasRect r, std::uint32_t accent)
    {
        const ImVec2 c { r.x + r.width * 0.5f, r.y + r.height * 0.5f + 10.0f };
        // Scales with the shorter side, so the rings keep their proportions in a wide or a tall
        // panel: 600 x 400 gives 136, and the outermost ring a radius of 190.4.
        const float radius = 0.34f * std::min (r.width, r.height);
        drawList.AddCircle (c, 0.7f * radius, backdropPacked (accent, 0.20f), 128, 2.0f);
        drawList.AddCircle (c, 1.05f * radius, backdropPacked (accent, 0.12f), 128, 1.5f);
        drawList.AddCircle (c, 1.4f * radius, backdropPacked (accent, 0.07f), 128, 1.0f);
        drawList.AddCircleFilled (c, 0.2f * radius, backdropPacked (accent, 0.025f), 96);
        for (int i = 0; i <= 6; ++i)
        {
            // Seven rules, evenly spaced from 86 below the top to 40 above the bottom (126 = 86 +
            // 40). With a height of 426 they are 50 apart, at 86, 136 and so on to 386.
            const float y = r.y + 86.0f + (r.height - 126.0f) * static_cast<float> (i) / 6.0f;
            drawList.AddLine ({ r.x + 18.0f, y }, { r.right() - 18.0f, y }, 0x0effffffu, 1.0f);
        }
    }

    // Reads the whole file, or nothing when it is missing, unreadable or empty.
    std::optional<juce::MemoryBlock> readBackgroundFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return std::nullopt;
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.isEmpty())
            return std::nullopt;
        return data;
    }
} // namespace

//==============================================================================
FrontPanelBackgroundTexture::FrontPanelBackgroundTexture()
    : makeTexture (&uploadBackgroundTexture)
{
}

FrontPanelBackgroundTexture::~FrontPanelBackgroundTexture()
{
    // The worker goes with the cache: it sets the running decode's stop flag, and the child is
    // killed and reaped on the worker's thread within moments; nothing here waits for it.
}

// Called from the worker's answers, from `prepare` and from `adoptDecodedImage`. It takes only the
// inbox's lock, so an answer never waits for the cache's own.
void FrontPanelBackgroundTexture::DecodeInbox::add (Finished one)
{
    const juce::ScopedLock sl (lock);
    finished.push_back (std::move (one));
}

// The caller holds `lock`. The pointer points into the `kept` vector, so it is stale once an entry
// is added, erased or moved.
FrontPanelBackgroundTexture::Kept* FrontPanelBackgroundTexture::findKept (const juce::String& assetId)
{
    for (auto& entry : kept)
        if (entry.assetId == assetId)
            return &entry;
    return nullptr;
}

// Called on each frame that has no image to show, so it must stay cheap when there is nothing to
// release. Only the texture goes: the decoded image stays in `kept`, and showing the asset again
// needs a new upload but no new decode. Forgetting the failures gives every failed asset another
// try.
void FrontPanelBackgroundTexture::releaseBackgroundTexture()
{
    const juce::ScopedLock sl (lock);
    if (auto* shown = findKept (cachedAssetId); shown != nullptr && shown->texture != nullptr)
        retired.push_back (std::move (shown->texture));
    cachedAssetId.clear();
    failedAssetIds.clear();
    failedWhileShownAssetIds.clear();
    // Nothing is shown: no decode is worth finishing.
    if (wantedAssetId.isNotEmpty())
    {
        wantedAssetId.clear();
        dropDecodesNotFor ({});
    }
}

// Call with the OpenGL context current. `includingCurrent` also takes the textures of the kept
// images, for a context that is about to go; their entries stay with a null texture, which
// `prepare` recognises and has made again.
void FrontPanelBackgroundTexture::deleteRetiredTextures (bool includingCurrent)
{
    std::vector<std::unique_ptr<juce::OpenGLTexture>> doomed;
    {
        const juce::ScopedLock sl (lock);
        doomed.swap (retired);
        if (includingCurrent)
            for (auto& entry : kept)
                if (entry.texture != nullptr)
                    doomed.push_back (std::move (entry.texture));
    }
    // Released after the lock is given up, so that other threads reading the cache do not wait for
    // the driver.
    for (auto& texture : doomed)
        texture->release();
}

// The caller holds `lock`. An older entry with the same id is replaced, so an id occurs at most
// once in `kept`.
void FrontPanelBackgroundTexture::keep (Kept entry)
{
    // The newest last; the oldest go first while the images are over the budget, but the one
    // shown stays.
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (Kept& old)
                {
                    if (old.assetId != entry.assetId)
                        return false;
                    // The texture has to be moved out before the entry is erased: destroying the
                    // entry with it would delete a texture that a draw list may still refer to.
                    if (old.texture != nullptr)
                        retired.push_back (std::move (old.texture));
                    return true;
                }),
                kept.end());
    kept.push_back (std::move (entry));

    // Counts four bytes a pixel, whatever format the image has: 4000 x 3000 counts as 48,000,000
    // bytes.
    const auto bytesOf = [] (const Kept& k) { return static_cast<std::size_t> (k.image.getWidth()) * static_cast<std::size_t> (k.image.getHeight()) * 4u; };
    std::size_t total = 0;
    for (const auto& k : kept)
        total += bytesOf (k);
    for (auto it = kept.begin(); it != kept.end() && total > backgroundDecodedCacheBytes;)
    {
        // The entry just added is spared as well as the one shown, since it may be the image the
        // next frame asks for. The total can therefore stay above the budget when these two alone
        // exceed it.
        if (it->assetId == cachedAssetId || std::next (it) == kept.end())
        {
            ++it;
            continue;
        }
        // Subtracted before the erase, while the iterator still points to the entry.
        total -= bytesOf (*it);
        if (it->texture != nullptr)
            retired.push_back (std::move (it->texture));
        it = kept.erase (it);
    }
}

void FrontPanelBackgroundTexture::adoptDecodedImage (const juce::String& assetId, juce::Image decoded)
{
    // An empty id must not get into `kept`: an empty `cachedAssetId` means that nothing is shown,
    // and the lookups by it would find such an entry.
    if (assetId.isEmpty() || ! decoded.isValid())
        return;
    // Its texture is made at the next frame's start, like a decode's.
    inbox->add ({ assetId, { std::move (decoded), {} }, false });
}

void FrontPanelBackgroundTexture::uploadFinishedDecodes()
{
    // Deleting a large texture takes a while too: here, not in the frame.
    deleteRetiredTextures (false);

    // The answers are taken out under the inbox's lock, which is given up before `lock` is taken.
    // `prepare` nests the two the other way round, `lock` first, so holding both here could
    // deadlock.
    std::vector<Finished> arrived;
    {
        const juce::ScopedLock sl (inbox->lock);
        if (inbox->finished.empty())
            return;
        arrived.swap (inbox->finished);
    }

    for (auto& one : arrived)
    {
        if (! one.result.isValid())
        {
            {
                const juce::ScopedLock sl (lock);
                // No longer pending, so `prepare` may start it again unless one of the two lists
                // below holds it back. An image at fault stays refused until
                // `releaseBackgroundTexture`; another failure only until a different asset is
                // wanted.
                pendingAssetIds.removeString (one.assetId);
                // One that is no fault of the image's is tried again once the asset is shown
                // again; not at all when another is shown already.
                if (one.failureOfTheImage)
                    failedAssetIds.addIfNotAlreadyThere (one.assetId);
                else if (one.assetId == wantedAssetId)
                    failedWhileShownAssetIds.addIfNotAlreadyThere (one.assetId);
            }
            // Called after the lock's scope has ended, so the handler runs without holding up the
            // cache.
            if (onFailure)
                onFailure (one.assetId, one.result.problem);
            continue;
        }

        // The upload runs here, with no lock held: the frames and the message thread go on.
        auto texture = makeTexture ? makeTexture (one.result.image) : nullptr;
        const juce::ScopedLock sl (lock);
        // Removing the id and keeping the image happen under one lock. Between the two, `prepare`
        // would find the asset neither pending nor kept and start a second decode.
        pendingAssetIds.removeString (one.assetId);
        keep ({ one.assetId, std::move (one.result.image), std::move (texture) });
    }
}

// The caller holds `lock`. `prepare` asks again on every frame until the image is there, so a
// pending id has to be ignored here.
void FrontPanelBackgroundTexture::startDecode (const ser::FrontPanelAsset& asset)
{
    if (pendingAssetIds.contains (asset.id))
        return;
    pendingAssetIds.add (asset.id);
    ++decodeCount;
    // A copy: the model may change while the worker reads it.
    auto stop = std::make_shared<std::atomic<bool>> (false);
    // Set by a decode that failed by the image's fault; a job answered without its decode (no
    // thread for it, no memory) holds nothing against the image.
    auto imageAtFault = std::make_shared<std::atomic<bool>> (false);
    // The limits are read now, so a later change to them applies to the next decode and not to
    // this one.
    const BackgroundDecoderWaits waits { decodeSilenceSeconds.load(), decodeDeadlineSeconds.load() };
    worker.add ({ [copy = asset, stop, imageAtFault, waits, budget = decodeCpuBudgetSeconds.load()]
                  {
                      auto decoded = decodeFrontPanelBackgroundAssetInChildProcess (copy, budget, stop.get(), waits);
                      // Also set when the decode succeeds, which does no harm: the flag is read
                      // only for a result without a valid image.
                      imageAtFault->store (! decoded.tryAgainLater);
                      // A member of a local is not moved implicitly on return; without the move
                      // the result would be copied.
                      return std::move (decoded.result);
                  },
                  [into = inbox, id = asset.id, imageAtFault] (BackgroundDecodeResult result)
                  { into->add ({ id, std::move (result), imageAtFault->load() }); },
                  asset.id, stop });
}

// The caller holds `lock`. Removing the dropped ids from the pending list is essential: an id left
// there would make `startDecode` ignore the asset from then on.
void FrontPanelBackgroundTexture::dropDecodesNotFor (const juce::String& assetId)
{
    // Dropped decodes are never answered: their assets start again when they are shown again.
    for (const auto& dropped : worker.dropJobsNotFor (assetId))
        pendingAssetIds.removeString (dropped);
}

// The result goes straight to `onDecoded`, past the inbox, and nothing is added to `kept`. The job
// shares ownership of the bytes, so the caller may let go of them at once.
void FrontPanelBackgroundTexture::decodeInBackground (std::shared_ptr<const juce::MemoryBlock> data, const juce::String& mimeType,
                                                      std::function<void (BackgroundDecodeResult)> onDecoded)
{
    // An import's decode has no asset yet: it is never dropped, only stopped when the cache goes.
    auto stop = std::make_shared<std::atomic<bool>> (false);
    const BackgroundDecoderWaits waits { decodeSilenceSeconds.load(), decodeDeadlineSeconds.load() };
    worker.add ({ [data = std::move (data), mimeType, stop, waits, budget = decodeCpuBudgetSeconds.load()]
                  { return decodeBackgroundInChildProcess (data->getData(), data->getSize(), mimeType, budget, stop.get(), waits).result; },
                  std::move (onDecoded), {}, stop });
}

// Called for each frame that draws the background, and does no decoding or uploading itself. An
// empty result means there is nothing to draw yet, or nothing at all for a failed asset; the
// caller simply asks again next frame.
std::optional<FrontPanelBackgroundTexture::Prepared> FrontPanelBackgroundTexture::prepare (const ser::FrontPanelAsset& asset)
{
    const juce::ScopedLock sl (lock);
    if (asset.id != wantedAssetId)
    {
        // Changed only when another asset is asked for, so a failure is not retried on every frame
        // while the same asset stays on screen.
        wantedAssetId = asset.id;
        dropDecodesNotFor (asset.id);
        // Shown again, an asset whose last decode failed by no fault of its image is decoded again.
        failedWhileShownAssetIds.clear();
    }
    if (asset.id.isEmpty() || failedAssetIds.contains (asset.id) || failedWhileShownAssetIds.contains (asset.id))
        return std::nullopt;

    // Another page's image keeps its texture: it shows at once when its page is active again.
    auto* entry = findKept (asset.id);
    if (entry == nullptr)
    {
        // The image shown before is no longer the current one, so `keep` may now evict it to make
        // room, and `getImage` returns none until the new one is ready.
        cachedAssetId.clear();
        startDecode (asset);
        return std::nullopt;
    }

    if (asset.id != cachedAssetId)
    {
        // `kept` runs from oldest to newest. With A, B, C kept and A shown again, the rotation
        // gives B, C, A; `entry` still points to the first place, now B, so it is set to the last.
        cachedAssetId = asset.id;
        // Shown again: the newest, the last to go.
        std::rotate (kept.begin() + (entry - kept.data()), kept.begin() + (entry - kept.data()) + 1, kept.end());
        entry = &kept.back();
    }

    if (entry->texture == nullptr)
    {
        // Its texture went with a closed context: made again at the next frame's start.
        if (! pendingAssetIds.contains (asset.id))
        {
            pendingAssetIds.add (asset.id);
            // The kept image goes through the inbox as if just decoded, which saves a decode.
            // Marking it pending first stops the following frames from queueing it again.
            inbox->add ({ asset.id, { entry->image, {} }, false });
        }
        return std::nullopt;
    }
    // The upload left no texture behind, and id 0 is no texture in OpenGL, so nothing is drawn.
    if (entry->texture->getTextureID() == 0)
        return std::nullopt;

    // The id is widened to pointer size first, because it is narrower than a pointer on 64-bit
    // systems.
    return Prepared { reinterpret_cast<ImTextureID> (static_cast<std::intptr_t> (entry->texture->getTextureID())),
                      entry->image.getWidth(), entry->image.getHeight() };
}

juce::String FrontPanelBackgroundTexture::getCachedAssetId() const
{
    const juce::ScopedLock sl (lock);
    return cachedAssetId;
}

// True for both kinds of failure, though the second kind is forgotten as soon as another asset is
// wanted.
bool FrontPanelBackgroundTexture::hasFailed (const juce::String& assetId) const
{
    const juce::ScopedLock sl (lock);
    return failedAssetIds.contains (assetId) || failedWhileShownAssetIds.contains (assetId);
}

// Looks the entry up by id each time instead of keeping a pointer, since `keep` and `prepare`
// reorder the vector.
juce::Image FrontPanelBackgroundTexture::getImage() const
{
    const juce::ScopedLock sl (lock);
    for (const auto& entry : kept)
        if (entry.assetId == cachedAssetId)
            return entry.image;
    return {};
}

std::size_t FrontPanelBackgroundTexture::getRetiredTextureCount() const
{
    const juce::ScopedLock sl (lock);
    return retired.size();
}

std::size_t FrontPanelBackgroundTexture::getKeptImageCount() const
{
    const juce::ScopedLock sl (lock);
    return kept.size();
}

bool FrontPanelBackgroundTexture::hasTexture() const
{
    const juce::ScopedLock sl (lock);
    for (const auto& entry : kept)
        if (entry.assetId == cachedAssetId)
            return entry.texture != nullptr;
    return false;
}

bool FrontPanelBackgroundTexture::isIdle() const
{
    // The worker is asked before the inbox. The other way round, an answer arriving between the
    // two checks would be missed and the cache called idle with an upload still to do.
    if (worker.isBusy())
        return false;
    const juce::ScopedLock sl (inbox->lock);
    return inbox->finished.empty();
}

//==============================================================================
bool drawFrontPanelBackgroundImage (ImDrawList& drawList, const ser::FrontPanelState& state,
                                    const ser::FrontPanelBackground& placement, CanvasRect area,
                                    FrontPanelBackgroundTexture& cache)
{
    if (placement.assetId.isEmpty())
        return false;

    // A placement can name an asset that is not in the state or is of another kind. It then counts
    // as no image, and the texture of the earlier one is retired.
    const auto* asset = findFrontPanelAsset (state, placement.assetId);
    if (asset == nullptr || asset->kind != "image")
    {
        cache.releaseBackgroundTexture();
        return false;
    }

    const auto prepared = cache.prepare (*asset);
    if (! prepared.has_value())
        return false;

    const auto rect = frontPanelBackgroundImageRect (placement, area, prepared->width, prepared->height);
    const auto tint = IM_COL32 (255, 255, 255, frontPanelBackgroundTintAlpha (placement.opacity));

    // The image's rectangle can be larger than the panel, so it is cut to the area, within
    // whatever clip is already in force.
    drawList.PushClipRect (area.topLeft(), area.bottomRight(), true);
    // JUCE stores the texture bottom-up.
    drawList.AddImage (prepared->textureId, rect.topLeft(), rect.bottomRight(), { 0.0f, 1.0f }, { 1.0f, 0.0f }, tint);
    drawList.PopClipRect();
    return true;
}

// Paints from back to front: base colour, gradient, image or empty design, then sheen and border.
// Until an image is ready `drawn` stays false, so the meaty style shows its empty design meanwhile
// and the flat style only its gradient.
void drawFrontPanelBackdrop (ImDrawList& drawList, CanvasRect r, const ser::FrontPanelState* state,
                             Settings::FrontPanelVisualStyle style, std::uint32_t accent, FrontPanelBackgroundTexture& cache)
{
    const bool meaty = style == Settings::FrontPanelVisualStyle::meaty;

    // These literals go to ImGui as they are, in its default packed order of alpha, blue, green,
    // red: 0xff0c0705 is red 5, green 7, blue 12. The gradients below are given ARGB values
    // instead.
    drawList.AddRectFilled (r.topLeft(), r.bottomRight(), meaty ? 0xff0c0705u : 0xff18120du);
    if (meaty)
        fillVerticalGradient (drawList, r, backdropArgb (0xff101927u, 0.88f), backdropArgb (0xff03050au, 0.96f), ImDrawFlags_None, 0.0f);
    else
        fillVerticalGradient (drawList, r, backdropArgb (0xff17212au, 0.72f), backdropArgb (0xff0b1016u, 0.88f), ImDrawFlags_None, 0.0f);

    bool drawn = false;
    if (state == nullptr)
    {
        cache.releaseBackgroundTexture();
    }
    else
    {
        const auto& placement = frontPanelBackgroundToDraw (*state);
        if (placement.assetId.isEmpty())
            cache.releaseBackgroundTexture();
        drawn = drawFrontPanelBackgroundImage (drawList, *state, placement, r, cache);
    }

    const float rounding = meaty ? backdropRoundingMeaty : backdropRoundingFlat;
    if (drawn)
    {
        // A black veil, denser towards the bottom, keeps a bright picture from drowning what is
        // drawn over it.
        fillVerticalGradient (drawList, r, backdropArgb (0xff000000u, meaty ? 0.18f : 0.10f), backdropArgb (0xff000000u, meaty ? 0.46f : 0.32f),
                              ImDrawFlags_None, 0.0f);
        drawList.AddRect ({ r.x + 1.0f, r.y + 1.0f }, { r.right() - 1.0f, r.bottom() - 1.0f }, backdropPacked (accent, meaty ? 0.20f : 0.10f),
                          rounding, ImDrawFlags_RoundCornersAll, 1.0f);
    }
    else if (meaty)
    {
        drawEmptyPanelDesign (drawList, r, accent);
    }

    // 28% of the height up to 110: a panel 300 high gets 84, one 500 high gets 110 instead of 140.
    const CanvasRect sheen { r.x, r.y, r.width, std::clamp (0.28f * r.height, 0.0f, sheenMaximumHeight) };
    // Ends in transparent white, not transparent black, so the colour stays white while it fades.
    fillVerticalGradient (drawList, sheen, backdropArgb (0xffffffffu, meaty ? 0.035f : 0.018f), 0x00ffffffu, ImDrawFlags_None, 0.0f);
    drawList.AddRect (r.topLeft(), r.bottomRight(), meaty ? 0x1affffffu : 0x12ffffffu, rounding, ImDrawFlags_RoundCornersAll, 1.0f);
}

//==============================================================================
void drawFrontPanelBackgroundSection (GraphCanvasHost& host, FrontPanelEditGesture& gesture, FrontPanelBackgroundTexture& cache,
                                      const std::function<void()>& requestImport)
{
    auto* state = host.getFrontPanel();
    if (state == nullptr)
        return;
    auto& placement = state->background;

    ImGui::Separator();
    ImGui::TextUnformatted ("Background");
    const auto* asset = findFrontPanelAsset (*state, placement.assetId);
    const auto name = asset != nullptr && asset->name.isNotEmpty() ? asset->name.toStdString() : std::string ("None");
    ImGui::TextDisabled ("Image: %s", name.c_str());

    if (ImGui::Button ("Import Image...##front-panel-import-background", { -1.0f, backgroundSectionButtonHeight }) && requestImport)
        requestImport();

    const bool noImage = placement.assetId.isEmpty();
    ImGui::BeginDisabled (noImage);
    if (ImGui::Button ("Clear Image##front-panel-clear-background", { -1.0f, backgroundSectionButtonHeight }) && ! noImage)
    {
        // The whole state is copied before the change, because the commit needs the earlier one to
        // go with the new.
        auto before = *state;
        {
            const auto changing = host.lockDocumentForChange();
            clearFrontPanelBackground (*state);
        }
        // Retired only: this frame's draw list may still show it; the next frame deletes it.
        cache.releaseBackgroundTexture();
        host.commitFrontPanelChange ("Clear Front Panel Background", std::move (before), true);
    }
    ImGui::EndDisabled();

    static const char* const scalingItems[] = { "Fill", "Fit", "Stretch", "Center" };
    const int stored = static_cast<int> (placement.scaling);
    // A stored value outside 0 to 3, say 7, is shown as Fill. The document keeps it until the user
    // picks another entry. The picked index is cast to the enum, so the items must stay in the
    // order of its values.
    int scaling = stored >= 0 && stored <= 3 ? stored : 0;
    if (ImGui::Combo ("Scaling##front-panel-background-scaling", &scaling, scalingItems, IM_ARRAYSIZE (scalingItems)))
    {
        auto before = *state;
        placement.scaling = static_cast<ser::FrontPanelBackgroundScaling> (std::clamp (scaling, 0, 3));
        host.commitFrontPanelChange ("Change Front Panel Background Scaling", std::move (before), true);
    }

    // A stored value that is not finite shows as 1.0; it is replaced only when the slider is
    // moved.
    float opacity = std::isfinite (placement.opacity) ? placement.opacity : 1.0f;
    const bool changed = ImGui::SliderFloat ("Opacity##front-panel-background-opacity", &opacity, 0.0f, 1.0f, "%.2f");
    // Comes before the write below, so the document still holds the old opacity when the gesture
    // begins. A drag changes the value over many frames and announces each change, while the
    // commit is left to the gesture.
    beginFrontPanelEdit (gesture, host, "background-opacity", "Change Front Panel Background Opacity");
    if (changed)
    {
        placement.opacity = std::clamp (opacity, 0.0f, 1.0f);
        host.notifyDocumentChanged (true);
    }
    commitFrontPanelEdit (gesture, host, "background-opacity", true);
}

//==============================================================================
void receiveFrontPanelBackgroundFile (const FrontPanelBackgroundImportServices& services, const juce::File& file)
{
    if (services.host == nullptr || ! services.decode)
        return;

    // The size first: a file far too large is never read whole.
    if (! file.existsAsFile() || file.getSize() <= 0)
        return;
    // Captures `services` by reference, which holds only while this function runs. The decode's
    // answer can come later, so the callback below carries its own copy.
    const auto say = [&services] (const juce::String& text)
    {
        if (services.showMessage)
            services.showMessage (text);
    };
    if (classifyBackgroundImportSize (file.getSize()) == BackgroundImportSize::tooLarge)
    {
        say (backgroundTooLargeText);
        return;
    }

    auto data = readBackgroundFile (file);
    if (! data.has_value())
        return;
    // Checked again on the bytes actually read, since the file may have grown after its size was
    // asked for.
    const auto bytes = static_cast<std::int64_t> (data->getSize());
    if (classifyBackgroundImportSize (bytes) == BackgroundImportSize::tooLarge)
    {
        say (backgroundTooLargeText);
        return;
    }

    // What could never be shown is refused, with the reason, instead of being embedded. The
    // decode runs away from the message thread; its answer comes back to it.
    auto shared = std::make_shared<const juce::MemoryBlock> (std::move (*data));
    services.decode (shared, backgroundMimeTypeForFile (file), [services, file, shared, bytes] (BackgroundDecodeResult decoded)
    {
        if (! decoded.isValid())
        {
            if (services.showMessage)
                services.showMessage (decoded.problem);
            return;
        }

        if (classifyBackgroundImportSize (bytes) == BackgroundImportSize::importNow)
        {
            importFrontPanelBackground (services, file, *shared, std::move (decoded.image));
            return;
        }
        if (! services.showDialog)
            return;   // a large file is never embedded without the question

        const auto header = readBackgroundImageHeader (shared->getData(), shared->getSize());
        // The decoded image waits in the dialog's callback, so accepting needs no second decode;
        // declining changes nothing.
        services.showDialog (makeLargeBackgroundImageDialog (bytes, header),
                             [services, file, shared, image = std::move (decoded.image)] (bool accepted, const GraphDialogModel&)
                             {
                                 if (accepted)
                                     importFrontPanelBackground (services, file, *shared, image);
                             });
    });
}

bool importFrontPanelBackground (const FrontPanelBackgroundImportServices& services, const juce::File& file,
                                 const juce::MemoryBlock& data, juce::Image decoded)
{
    if (services.host == nullptr)
        return false;

    auto& host = *services.host;
    // Built before the model lock is taken, so that frames do not wait while a large file is
    // turned into an asset.
    auto asset = makeFrontPanelBackgroundAsset (file, data);
    std::optional<ser::FrontPanelState> before;
    {
        const juce::ScopedLock lock (host.getModelLock());
        auto* state = host.getFrontPanel();
        if (state == nullptr)
            return false;
        // Taken under the lock and before any change. When there is no panel the function has left
        // by now, with the document untouched.
        before = *state;
        {
            const auto changing = host.lockDocumentForChange();
            // Scaling, opacity and the rest of the placement return to their defaults with a new
            // image. The id has to be copied before the asset is moved into the list. The assets
            // already there stay.
            state->background = {};
            state->background.assetId = asset.id;
            state->assets.push_back (std::move (asset));
        }
        // Still under the model lock, so the image is queued before others who take that lock can
        // see the new asset. The id is read from the placement because `asset` has been moved
        // from.
        if (services.cache != nullptr)
            services.cache->adoptDecodedImage (state->background.assetId, std::move (decoded));
    }
    host.commitFrontPanelChange ("Import Front Panel Background", std::move (*before), true);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
