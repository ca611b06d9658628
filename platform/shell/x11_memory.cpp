// The window's pixels in a strip of rows shared with the X server (MIT-SHM): the presenter draws
// a band into the strip, each area drawn is put into the window straight from it, and the next
// band waits until the server has read the strip. A window of any size costs the strip only,
// where SDL's window surface holds the whole window (32 MB at 3840 x 2160).
//
// Once the display is lost no Xlib call touches it; the memory is still let go of (shmdt).
#include "platform/shell/pixel_memory.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/window_memory.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace shell {
namespace {

constexpr std::size_t strip_budget = std::size_t{8} << 20;  // bytes
constexpr int row_padding = 64;                             // pixels after the last row, for scalers' blocks

// Errors from requests made inside an ErrorTrap are counted instead of reaching the handler
// that ends the process. Window thread only.
bool trapped_error = false;
int trap_errors(Display*, XErrorEvent*)
{
    trapped_error = true;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Errors of earlier requests go to the handler that was there when they were made.
        XSync(display_, False);
        trapped_error = false;
        previous_ = XSetErrorHandler(trap_errors);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Whether any request made so far met an error.
    bool failed()
    {
        XSync(display_, False);
        return trapped_error;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

constexpr int host_byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// 0x00RRGGBB words, as the presenter draws them.
bool plain_format(const XImage& image)
{
    return image.format == ZPixmap && image.bits_per_pixel == 32 && image.byte_order == host_byte_order &&
           image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

class X11Memory final : public WindowMemory {
public:
    X11Memory(Display* display, ::Window window, Visual* visual, int depth)
        : display_(display), window_(window), visual_(visual), depth_(depth)
    {
    }
    ~X11Memory() override
    {
        free_strip();
        // On a lost display too: Xlib only queues the request there (its output is dropped
        // once the connection failed) and frees the GC's own memory.
        if (gc_ != nullptr) {
            XFreeGC(display_, gc_);
        }
    }
    X11Memory(const X11Memory&) = delete;
    X11Memory& operator=(const X11Memory&) = delete;

    // The strip for a window of this size and the GC that puts it; false when the server
    // cannot share memory with the program or the window's pixels are not plain words.
    bool start(int width, int height)
    {
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        return gc_ != nullptr && begin(width, height);
    }

    bool begin(int width, int height) override
    {
        if (width <= 0 || height <= 0 || detail::display_lost()) {
            return false;
        }
        width_ = width;
        height_ = height;
        const int wanted = rows_for(width, height);
        if (image_ != nullptr && width == strip_width_ && wanted <= strip_rows_) {
            return true;
        }
        free_strip();
        return make_strip(width, wanted);
    }

    int band_rows() const override { return std::min(strip_rows_, height_); }

    WindowBand band(int top, int rows) override
    {
        if (image_ == nullptr) {
            return {};
        }
        // The server may still be reading the strip for the band before.
        if (put_pending_ && !detail::display_lost()) {
            XSync(display_, False);
        }
        put_pending_ = false;
        band_top_ = top;
        band_height_ = std::clamp(rows, 0, band_rows());
        WindowBand band;
        band.pixels = reinterpret_cast<std::uint32_t*>(image_->data);
        band.stride = stride_;
        band.top = top;
        band.rows = band_height_;
        band.writable = static_cast<std::size_t>(strip_rows_) * static_cast<std::size_t>(stride_) + row_padding;
        return band;
    }

    void show(const ScreenArea& area) override
    {
        const ScreenArea shown =
            common(common(area, {0, band_top_, width_, band_top_ + band_height_}), {0, 0, width_, height_});
        if (shown.empty() || image_ == nullptr || detail::display_lost()) {
            return;
        }
        XShmPutImage(display_, window_, gc_, image_, shown.left, shown.top - band_top_, shown.left, shown.top,
                     static_cast<unsigned>(shown.right - shown.left), static_cast<unsigned>(shown.bottom - shown.top),
                     False);
        put_pending_ = true;
    }

    void end() override
    {
        // The sync is left to the next band, so the server reads while the program goes on.
        if (!detail::display_lost()) {
            XFlush(display_);
        }
    }


    bool read(std::vector<std::uint32_t>& argb, int& width, int& height) override
    {
        if (detail::display_lost()) {
            return false;
        }
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window_, &attributes) == 0 || attributes.width <= 0 ||
            attributes.height <= 0) {
            return false;
        }
        // Only what lies on the screen can be read (any more is a BadMatch); the rest is held
        // nowhere and reads black.
        XWindowAttributes root;
        int x = 0;
        int y = 0;
        ::Window child = 0;
        if (XGetWindowAttributes(display_, attributes.root, &root) == 0 ||
            XTranslateCoordinates(display_, window_, attributes.root, 0, 0, &x, &y, &child) == 0) {
            return false;
        }
        const ScreenArea seen = common(ScreenArea{0, 0, attributes.width, attributes.height},
                                       ScreenArea{-x, -y, root.width - x, root.height - y});
        width = attributes.width;
        height = attributes.height;
        argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
        if (seen.empty()) {
            return true;
        }
        XImage* image = nullptr;
        {
            ErrorTrap trap(display_);
            image = XGetImage(display_, window_, seen.left, seen.top, static_cast<unsigned>(seen.right - seen.left),
                              static_cast<unsigned>(seen.bottom - seen.top), AllPlanes, ZPixmap);
            if (trap.failed() && image != nullptr) {
                XDestroyImage(image);
                image = nullptr;
            }
        }
        if (image == nullptr) {
            return false;
        }
        const bool words = plain_format(*image);
        for (int row = 0; row < seen.bottom - seen.top; ++row) {
            std::uint32_t* out = argb.data() + static_cast<std::size_t>(seen.top + row) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(seen.left);
            const auto* in = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line);
            for (int column = 0; column < seen.right - seen.left; ++column) {
                const auto pixel = words ? in[column] : static_cast<std::uint32_t>(XGetPixel(image, column, row));
                out[column] = 0xFF000000u | (pixel & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        return true;
    }

private:
    static int rows_for(int width, int height)
    {
        const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
        return static_cast<int>(std::clamp<std::size_t>(strip_budget / row_bytes, 1, static_cast<std::size_t>(height)));
    }

    bool make_strip(int width, int rows)
    {
        image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(rows));
        if (image_ == nullptr) {
            return false;
        }
        if (!plain_format(*image_) || image_->bytes_per_line != width * 4) {
            free_strip();
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(rows) +
                                  row_padding * sizeof(std::uint32_t);
        segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            free_strip();
            return false;
        }
        void* address = shmat(segment_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment_.shmid, IPC_RMID, nullptr);
            segment_.shmid = -1;
            free_strip();
            return false;
        }
        segment_.shmaddr = static_cast<char*>(address);
        place_pages(address, bytes);
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        bool attached = false;
        {
            // A server on another machine refuses the segment.
            ErrorTrap trap(display_);
            attached = XShmAttach(display_, &segment_) != 0 && !trap.failed();
        }
        // Removed once the last user detaches, so it goes with the process whatever happens.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            free_strip();
            return false;
        }
        attached_ = true;
        strip_width_ = width;
        strip_rows_ = rows;
        stride_ = image_->bytes_per_line / 4;
        return true;
    }

    void free_strip()
    {
        const bool lost = detail::display_lost();
        if (image_ != nullptr) {
            if (attached_ && !lost) {
                // The server finishes the puts before it detaches, in request order.
                XShmDetach(display_, &segment_);
                XSync(display_, False);
            }
            image_->data = nullptr;  // the segment is not Xlib's to free
            // Frees client memory only; it sends nothing to the display.
            XDestroyImage(image_);
        }
        if (segment_.shmaddr != nullptr) {
            shmdt(segment_.shmaddr);
        }
        image_ = nullptr;
        segment_ = {};
        segment_.shmid = -1;
        attached_ = false;
        put_pending_ = false;
        strip_width_ = 0;
        strip_rows_ = 0;
        stride_ = 0;
    }

    Display* display_;
    ::Window window_;
    Visual* visual_;
    int depth_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    bool put_pending_ = false;  // a put the server may still be reading the strip for
    int strip_width_ = 0;
    int strip_rows_ = 0;
    int stride_ = 0;
    int width_ = 0;  // the window in the present begun
    int height_ = 0;
    int band_top_ = 0;
    int band_height_ = 0;
};

} // namespace

std::unique_ptr<WindowMemory> make_x11_memory(SDL_Window* window)
{
    const char* no_shm = std::getenv("QM_NO_SHM");
    if (window == nullptr || (no_shm != nullptr && no_shm[0] != '\0') || detail::display_lost()) {
        return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return nullptr;
    }
    Display* display = info.info.x11.display;
    const ::Window x_window = info.info.x11.window;
    if (XShmQueryExtension(display) == False) {
        return nullptr;
    }
    XWindowAttributes attributes;
    // SDL gives its windows a DirectColor visual when the server has one (Xvfb and Xorg do),
    // with an identity ramp in its colormap: its pixels are plain words as TrueColor's are.
    if (XGetWindowAttributes(display, x_window, &attributes) == 0 || attributes.visual == nullptr ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
        return nullptr;
    }
    auto memory = std::make_unique<X11Memory>(display, x_window, attributes.visual, attributes.depth);
    if (!memory->start(std::max(attributes.width, 1), std::max(attributes.height, 1))) {
        return nullptr;
    }
    return memory;
}

} // namespace shell
