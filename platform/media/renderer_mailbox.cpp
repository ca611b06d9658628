// The renderer's frame mailbox: one slot the decode thread puts the due frame into and the
// window thread takes it from, under the renderer's mutex for a pointer swap.
#include "platform/media/renderer_core.h"

#include "platform/shell/messages.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace media::detail {

void RendererCore::hand_over(FramePtr& frame)
{
    {
        std::lock_guard guard(mutex_);
        if (slot_->buf[0] != nullptr) {
            dropped_.fetch_add(1);  // the window thread did not get to it in time
        }
        slot_.swap(frame);
    }
    av_frame_unref(frame.get());
    shell::WakeWindowThread();
}

bool RendererCore::take_due()
{
    std::lock_guard guard(mutex_);
    if (slot_->buf[0] == nullptr) {
        return false;
    }
    // The frame shown until now goes back to its decoder when its last reference goes.
    last_.swap(slot_);
    av_frame_unref(slot_.get());
    return true;
}

void RendererCore::draw_due()
{
    if (!take_due()) {
        return;
    }
    draw();
    presented_.fetch_add(1);
}

} // namespace media::detail
