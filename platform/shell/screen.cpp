/*
 * Tracks which parts of a shared frame buffer changed, which film areas were drawn over, and which
 * sources still owe their pixels. Drawing marks areas that the presenter later takes and resets. A
 * deferred source is only noted until pixels() or pixel() finds deferred_any_ set and runs
 * settle(), which has each listed source write its film. Sources may leave on other threads, so
 * their lists sit behind sources_mutex_, while calling_ and removed_any_ keep a leaving source
 * waiting until the window thread's calls are over.
 */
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

// The allocation is (1280 x 720 + 64) x 4 = 3,686,656 bytes, the last 256 of them padding.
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

namespace {

// Scales an edge and rounds down: screen column 101 of 1280 placed over 1920 gives 151. The
// product is taken in 64 bits, so it cannot overflow an int.
int window_edge(int at, int placed, int size) { return static_cast<int>(static_cast<long long>(at) * placed / size); }

} // namespace

ScreenArea bounds(const ScreenArea& a, const ScreenArea& b)
{
    // Without these checks an empty area would still pull the corners: {100, 100, 200, 200} joined
    // with {} would start at 0, 0.
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    return ScreenArea{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

ScreenArea common(const ScreenArea& a, const ScreenArea& b)
{
    ScreenArea r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Disjoint areas give crossed edges, such as left 20 and right 10; they are returned as the
    // plain empty area so that results compare equal.
    return r.empty() ? ScreenArea{} : r;
}

// Areas that share an edge on the screen share it in the window too, since both map it through the
// same rounding; no gap or overlap appears between them.
ScreenArea window_area(const PresentTarget& target, const ScreenArea& area)
{
    return ScreenArea{target.x + window_edge(area.left, target.placed_width, screen_width),
                      target.y + window_edge(area.top, target.placed_height, screen_height),
                      target.x + window_edge(area.right, target.placed_width, screen_width),
                      target.y + window_edge(area.bottom, target.placed_height, screen_height)};
}

void Screen::mark_film(ScreenSource* source, const ScreenArea& area)
{
    check_writer();
    const ScreenArea clipped = common(area, ScreenArea{0, 0, screen_width, screen_height});
    if (clipped.empty()) {
        return;
    }
    // Marked as changed before the film is recorded, so that it does not count as drawn over itself.
    mark_changed(clipped);
    auto same = std::find_if(films_.begin(), films_.end(), [source](const Film& film) { return film.source == source; });
    if (same != films_.end()) {
        same->area = bounds(same->area, clipped);
        // Its new picture covers what was drawn over the old one.
        same->drawn_over = ScreenArea{};
        return;
    }
    films_.push_back(Film{source, clipped, ScreenArea{}});
}

void Screen::take_films(std::vector<Film>& films)
{
    check_writer();
    films.clear();
    // The caller's emptied vector becomes the new films_, so the two buffers alternate. Without
    // the clear before it, old films would come back as newly marked.
    films.swap(films_);
}

void Screen::mark_changed(const ScreenArea& area)
{
    check_writer();
    ScreenArea clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, screen_width),
                       std::min(area.bottom, screen_height)};
    if (clipped.empty()) {
        return;
    }
    // drawn_over is one bounding box, so it may cover more than was drawn: on a film at {0, 0,
    // 640, 360}, marks of {0, 0, 10, 10} and {600, 300, 700, 400} make it the whole film.
    for (Film& film : films_) {
        film.drawn_over = bounds(film.drawn_over, common(film.area, clipped));
    }
    if (changed_.empty()) {
        changed_ = clipped;
        return;
    }
    changed_ = bounds(changed_, clipped);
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

std::uint32_t Screen::pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) {
        return 0;
    }
    if (deferred_any_) {
        settle();
    }
    return pixels_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
}

void Screen::fill(std::uint32_t argb)
{
    // pixels() settles deferred films first, so none can land on top of the fill later.
    std::uint32_t* out = pixels();
    std::fill(out, out + screen_width * screen_height, argb);
    mark_changed();
}

void Screen::add_source(ScreenSource* source)
{
    std::lock_guard guard(sources_mutex_);
    sources_.push_back(source);
    // A new source where a gone one was is not gone.
    removed_.erase(std::remove(removed_.begin(), removed_.end(), source), removed_.end());
}

void Screen::remove_source(ScreenSource* source)
{
    const bool window_thread = std::this_thread::get_id() == writer_;
    {
        std::lock_guard guard(sources_mutex_);
        sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
        if (!window_thread) {
            // Listed and flagged before calling_ is read below: either the window thread sees the
            // flag and drops the source, or this thread sees the count and waits.
            removed_.push_back(source);
            removed_any_.store(true);
        }
    }
    if (!window_thread) {
        // The window thread may be calling it: it goes once those calls are over, its
        // deferred film left out of the pixels.
        for (int depth = calling_.load(); depth != 0; depth = calling_.load()) {
            // Returns only once the count differs from the value read, and the loop then checks
            // again, as the count may have moved to another non-zero depth.
            calling_.wait(depth);
        }
        return;
    }
    // On the window thread waiting for calling_ could block on itself, so the film is settled at
    // once, while the source can still be called.
    auto deferred = std::find(deferred_.begin(), deferred_.end(), source);
    if (deferred != deferred_.end()) {
        deferred_.erase(deferred);
        settled_count_ += source->settle(pixels_.get()) ? 1 : 0;
    }
}

void Screen::begin_calls()
{
    // Counted before removed_any_ is read (both sequentially consistent): a source leaving
    // after that read sees the count and waits.
    calling_.fetch_add(1);
    if (removed_any_.load()) {
        forget_removed();
    }
}

void Screen::end_calls()
{
    // Calls nest: a source drawn by draw_sources may ask for pixels(), whose settle() raises the
    // count to 2. Only the outermost end, from 1 to 0, wakes waiting threads.
    if (calling_.fetch_sub(1) == 1) {
        calling_.notify_all();
    }
}

void Screen::forget_removed()
{
    std::lock_guard guard(sources_mutex_);
    for (ScreenSource* gone : removed_) {
        deferred_.erase(std::remove(deferred_.begin(), deferred_.end(), gone), deferred_.end());
    }
    removed_.clear();
    removed_any_.store(false);
}

void Screen::draw_sources()
{
    check_writer();
    begin_calls();
    {
        std::lock_guard guard(sources_mutex_);
        // A copy, so that the list can change once the lock is released without disturbing the
        // loop below.
        drawing_.assign(sources_.begin(), sources_.end());
        if (top_layer_ != nullptr) {
            drawing_.push_back(top_layer_);
        }
    }
    // No lock held: a source's drawing may ask for the pixels, which settles.
    for (ScreenSource* source : drawing_) {
        source->draw_due();
    }
    end_calls();
}

void Screen::defer(ScreenSource* source)
{
    check_writer();
    if (std::find(deferred_.begin(), deferred_.end(), source) == deferred_.end()) {
        deferred_.push_back(source);
    }
    deferred_any_ = true;
}

void Screen::settle()
{
    check_writer();
    begin_calls();
    // Cleared before the loop, so that a source asking for pixels() while it settles does not
    // start settling again.
    deferred_any_ = false;
    for (ScreenSource* source : deferred_) {
        settled_count_ += source->settle(pixels_.get()) ? 1 : 0;
    }
    deferred_.clear();
    end_calls();
}

bool Screen::deferred_at_most(const ScreenSource* source) const
{
    check_writer();
    if (!deferred_any_) {
        return true;
    }
    // A source gone meanwhile may still be named: settling drops it.
    if (removed_any_.load()) {
        // Answers false even if only `source` is deferred; the next begin_calls() clears the flag.
        return false;
    }
    return std::all_of(deferred_.begin(), deferred_.end(), [source](const ScreenSource* s) { return s == source; });
}

// The layer is kept apart from sources_, so remove_source does not take it off; passing null here
// does.
void Screen::set_top_layer(ScreenSource* layer)
{
    std::lock_guard guard(sources_mutex_);
    top_layer_ = layer;
}

} // namespace shell
