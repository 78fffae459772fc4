#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The mixing core of a feedback delay network built from separate modules: a source input and
// 2 to 24 paths, each with a feedback input and an output. The user closes every path through a
// delay module back into its own feedback input. Every sample the returning signals are mixed by
// an orthogonal matrix, scaled by the feedback amount, and the source is added to every output:
// "Diffusion" mixes with a normalised Hadamard matrix (fast Walsh-Hadamard transform) when the
// path count is a power of two, the Householder matrix otherwise, and feeds the source in at
// 1/sqrt(N); "Classic" always uses the Householder matrix and feeds the source in at 1.
//
// Both matrices keep the energy of the loop, so a feedback of +-1 would circulate forever and a
// steady input would grow without bound: the gain the loop uses is held within +-0.999, the
// same cap as the reverb's, while the setting itself keeps its full range.
//
// Thread contract: the path count is adopted in `prepare` (compiler thread, no plan step runs);
// the handlers store the gains as single words; `processSample` reads them.
class DelayNetProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "DelayNetProcessor";

    static constexpr std::int32_t minimumPaths = 2;
    static constexpr std::int32_t maximumPaths = 24;
    static constexpr float loopGainCap = 0.999f;

    enum Mode : std::int32_t { diffusion = 0, classic = 1 };

    explicit DelayNetProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void declarePinsAndParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void processSample() noexcept override;

    // Mixes `count` values in place, as the mode asks (a single value passes unmixed).
    static void mixPaths (float* values, std::uint32_t count, std::int32_t mode) noexcept;

    [[nodiscard]] static float sourceGainFor (std::int32_t mode, std::uint32_t paths) noexcept;

    [[nodiscard]] std::uint32_t activePaths() const noexcept { return pathCount.get(); }
    [[nodiscard]] float loopGain() const noexcept { return feedbackGain.get(); }

private:
    void applyFeedback (float requested) noexcept;
    void applyMode (std::int32_t requested) noexcept;

    RelaxedAtomic<float> feedbackSetting { 0.5f };
    RelaxedAtomic<float> feedbackGain { 0.5f };
    RelaxedAtomic<float> sourceGain { 0.0f };
    RelaxedAtomic<std::int32_t> mode { diffusion };
    RelaxedAtomic<std::uint32_t> pathCount { 0 };

    Loomwork::Parameter* feedbackParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
