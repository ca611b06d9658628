// Inside the media layer: the format every sound stream is resampled to and the device plays.
#pragma once

#include "platform/media/media_types.h"

#include <chrono>
#include <cstdint>

namespace media::detail {

constexpr int mix_rate = 44100;
constexpr int mix_channels = 2;

using SteadyClock = std::chrono::steady_clock;

constexpr REFERENCE_TIME frames_to_time(std::int64_t frames)
{
    return frames * units_per_second / mix_rate;
}

} // namespace media::detail
