// Memory for whole pictures: zeroed, page-aligned and writable to its last byte, whatever its
// size; placing pages ahead of time, or growing pixels into placed pages, changes nothing that
// is already written.
#include "platform/shell/pixel_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

TEST(PixelMemory, IsZeroedAlignedAndWritableToItsEnd)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {std::size_t{4}, page, page + 4, std::size_t{1280} * 720 * 4 + 256}) {
        SCOPED_TRACE(bytes);
        shell::PixelMemory memory = shell::allocate_pixel_memory(bytes);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.get()) % page, 0u);
        const std::size_t count = bytes / sizeof(std::uint32_t);
        EXPECT_TRUE(std::all_of(memory.get(), memory.get() + count, [](std::uint32_t p) { return p == 0; }));
        std::iota(memory.get(), memory.get() + count, std::uint32_t{1});
        EXPECT_EQ(memory[count - 1], count);
    }
    EXPECT_EQ(shell::allocate_pixel_memory(0), nullptr);
}

TEST(PixelMemory, PlacingPagesKeepsWhatIsWritten)
{
    std::vector<std::uint32_t> pixels(300'000);
    std::iota(pixels.begin(), pixels.end(), std::uint32_t{7});
    // Unaligned start and end: the hint covers the pages they touch.
    shell::place_pages(pixels.data() + 3, (pixels.size() - 5) * sizeof(std::uint32_t));
    shell::place_pages(pixels.data(), 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], i + 7) << i;
    }
    // Growing keeps the pixels there and adds zeroes; shrinking keeps the front.
    shell::resize_pixels(pixels, 1'000'000);
    ASSERT_EQ(pixels.size(), 1'000'000u);
    EXPECT_EQ(pixels[299'999], 299'999u + 7);
    EXPECT_TRUE(std::all_of(pixels.begin() + 300'000, pixels.end(), [](std::uint32_t p) { return p == 0; }));
    shell::resize_pixels(pixels, 10);
    ASSERT_EQ(pixels.size(), 10u);
    EXPECT_EQ(pixels[9], 16u);
}

} // namespace
