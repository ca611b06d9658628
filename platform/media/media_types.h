// The vocabulary shared by the media objects: times, states, event codes, positioning flags,
// rectangles and the filter base. Names follow the calls of the media framework the engine was
// written for, so its algorithms read the same here.
#pragma once

#include "platform/results.h"

#include <cstdint>

namespace media {

namespace detail {
class GraphCore;
}

// Media time in units of 100 ns.
using REFERENCE_TIME = std::int64_t;
constexpr REFERENCE_TIME units_per_second = 10'000'000;

// Time-out of GetState and GetEvent that waits for as long as it takes.
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

enum FilterState : std::int32_t {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

// Event codes of GetEvent.
constexpr std::int32_t EC_COMPLETE = 0x01;  // the end of every stream was played

// SetPositions flags, one set for the current and one for the stop position.
constexpr std::uint32_t AM_SEEKING_NoPositioning = 0x0;
constexpr std::uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
constexpr std::uint32_t AM_SEEKING_RelativePositioning = 0x2;
constexpr std::uint32_t AM_SEEKING_IncrementalPositioning = 0x3;  // stop only: after the new current
constexpr std::uint32_t AM_SEEKING_PositioningBitsMask = 0x3;
constexpr std::uint32_t AM_SEEKING_ReturnTime = 0x8;  // write the resulting time back

// Stream types for RenderStream; pass a pointer to one, or null for "any".
enum class MediaType { Video, Audio };
inline constexpr MediaType MEDIATYPE_Video = MediaType::Video;
inline constexpr MediaType MEDIATYPE_Audio = MediaType::Audio;

// Pin categories of capture devices. A file source has no such pins, so RenderStream with a
// category fails with VFW_E_NOT_FOUND; the engine always passes null.
enum class PinCategory { Capture, Preview };

// A rectangle in pixels; right and bottom are exclusive.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A rectangle in fractions of the video image: (0, 0, 1, 1) is the whole image.
struct NormalizedRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// A colour as the Windows calls take it: 0x00BBGGRR.
using COLORREF = std::uint32_t;
constexpr COLORREF colorref(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

// What a graph holds: a file source (from AddSourceFilter) or a video renderer. Filters are
// shared: the graph keeps every filter added to it until the graph is released.
class BaseFilter {
public:
    virtual ~BaseFilter() = default;
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

protected:
    BaseFilter() = default;

private:
    friend class detail::GraphCore;
    const void* graph_ = nullptr;  // the graph holding it: a filter is in one graph at most
};

} // namespace media
