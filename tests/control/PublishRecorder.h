#pragma once

// Stands in for a control runtime slot: a binding whose pushes are recorded, so a test can see
// what a module published and with which origin.

#include "processors/control/ControlSourceInterfaces.h"

#include <cstdint>
#include <vector>

namespace nimbrel::test
{

struct PublishRecorder
{
    struct Push
    {
        std::int32_t slot = -1;
        std::int32_t origin = -1;
        float value = 0.0f;
    };

    std::vector<Push> pushes;

    static void record (void* context, std::int32_t slot, std::int32_t origin, float value) noexcept
    {
        static_cast<PublishRecorder*> (context)->pushes.push_back ({ slot, origin, value });
    }

    [[nodiscard]] Quorvane::Nimbrel::Processors::ControlOutputBinding binding (std::int32_t slot = 0)
    {
        return { this, &PublishRecorder::record, nullptr, slot, 0 };
    }

    [[nodiscard]] std::vector<float> values() const
    {
        std::vector<float> out;
        for (const auto& push : pushes)
            out.push_back (push.value);
        return out;
    }
};

// Counts activation requests.
struct ActivationRecorder
{
    int requests = 0;

    static void request (void* context, std::int32_t) noexcept { ++static_cast<ActivationRecorder*> (context)->requests; }

    [[nodiscard]] Quorvane::Nimbrel::Processors::ControlActivationBinding binding()
    {
        return { this, &ActivationRecorder::request, 0, 0 };
    }
};

} // namespace nimbrel::test
