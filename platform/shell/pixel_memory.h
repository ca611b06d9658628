// Memory for whole pictures: the screen, the back buffer and its snapshots, full-screen images
// and overlays. The first write to each page of fresh memory costs a trap into the kernel, which
// on the virtual machines we run on is about 12 ms for one 1280 x 720 picture; asking the kernel
// to put the whole range in place at once costs about 1 ms. Start-up alone makes six such
// pictures, and each scene another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace shell {

struct PixelMemoryRelease {
    std::size_t bytes = 0;
    void operator()(std::uint32_t* pixels) const;
};
using PixelMemory = std::unique_ptr<std::uint32_t[], PixelMemoryRelease>;

// Zeroed, page-aligned memory for `bytes`, with its pages in place; null when out of memory.
PixelMemory allocate_pixel_memory(std::size_t bytes);

// Puts the pages of [at, at + bytes) in place ahead of their first write (memory that came
// from elsewhere, such as the window's surface). Only a hint: nothing changes when it fails.
void place_pages(void* at, std::size_t bytes);

// Resizes `pixels` to `count`; when that needs new memory, its pages are put in place first.
void resize_pixels(std::vector<std::uint32_t>& pixels, std::size_t count);

// From this size up a picture is worth memory of its own.
constexpr std::size_t pixel_memory_threshold = std::size_t{1} << 20;

} // namespace shell
