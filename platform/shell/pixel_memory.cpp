/*
 * Gets pixel buffers with their pages faulted in by one call up front instead of one by one at
 * first write, both for private mappings and for vectors that grow.
 */
#include "platform/shell/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and fault pages lazily
#endif

namespace shell {

void PixelMemoryRelease::operator()(std::uint32_t* pixels) const
{
    if (pixels != nullptr) {
        ::munmap(pixels, bytes);
    }
}

PixelMemory allocate_pixel_memory(std::size_t bytes)
{
    // mmap refuses a zero length, so empty and failed requests both give a null pointer.
    if (bytes == 0) {
        return PixelMemory(nullptr, PixelMemoryRelease{0});
    }
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        return PixelMemory(nullptr, PixelMemoryRelease{0});
    }
    place_pages(at, bytes);
    return PixelMemory(static_cast<std::uint32_t*>(at), PixelMemoryRelease{bytes});
}

void place_pages(void* at, std::size_t bytes)
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start: with 4096-byte pages, 0x100 bytes at 0x1010 become
    // 0x1000 to 0x1110.
    auto begin = reinterpret_cast<std::uintptr_t>(at) & ~(page - 1);
    auto end = reinterpret_cast<std::uintptr_t>(at) + bytes;
    if (bytes == 0 || end <= begin) {
        return;
    }
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void resize_pixels(std::vector<std::uint32_t>& pixels, std::size_t count)
{
    if (pixels.capacity() < count) {
        pixels.reserve(count);
        // Must come before resize, whose zero-filling would otherwise fault the new pages singly.
        place_pages(pixels.data(), count * sizeof(std::uint32_t));
    }
    pixels.resize(count);
}

} // namespace shell
