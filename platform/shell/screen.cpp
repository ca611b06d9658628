#include "platform/shell/screen.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace shell {

Screen& Screen::instance()
{
    static Screen* screen = new Screen();  // never destroyed: media threads may outlive statics
    return *screen;
}

Screen::Screen()
    : writer_(std::this_thread::get_id()),
      pixels_(allocate_pixel_memory((std::size_t{screen_width} * screen_height + padding_pixels) * sizeof(std::uint32_t)))
{
    if (pixels_ == nullptr) {
        throw std::bad_alloc();  // as the array member it replaces would have
    }
}

void Screen::check_writer() const
{
#ifndef NDEBUG
    if (std::this_thread::get_id() != writer_) {
        std::fputs("the screen was written by a thread other than the window thread\n", stderr);
        std::abort();
    }
#endif
}

void Screen::mark_changed(const ScreenArea& area)
{
    check_writer();
    ScreenArea clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, screen_width),
                       std::min(area.bottom, screen_height)};
    if (clipped.empty()) {
        return;
    }
    if (changed_.empty()) {
        changed_ = clipped;
        return;
    }
    changed_ = ScreenArea{std::min(changed_.left, clipped.left), std::min(changed_.top, clipped.top),
                          std::max(changed_.right, clipped.right), std::max(changed_.bottom, clipped.bottom)};
}

bool Screen::take_changed(ScreenArea* area)
{
    check_writer();
    const ScreenArea was = changed_;
    changed_ = ScreenArea{};
    if (area != nullptr) {
        *area = was;
    }
    return !was.empty();
}

std::uint32_t Screen::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
}

void Screen::fill(std::uint32_t argb)
{
    std::uint32_t* out = pixels();
    std::fill(out, out + screen_width * screen_height, argb);
    mark_changed();
}

void Screen::add_source(ScreenSource* source)
{
    std::lock_guard guard(sources_mutex_);
    sources_.push_back(source);
}

void Screen::remove_source(ScreenSource* source)
{
    std::lock_guard guard(sources_mutex_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Screen::draw_sources()
{
    check_writer();
    std::lock_guard guard(sources_mutex_);
    for (ScreenSource* source : sources_) {
        source->draw_due();
    }
    if (top_layer_ != nullptr) {
        top_layer_->draw_due();
    }
}

void Screen::set_top_layer(ScreenSource* layer)
{
    std::lock_guard guard(sources_mutex_);
    top_layer_ = layer;
}

} // namespace shell
