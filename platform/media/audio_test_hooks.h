// Inside the media layer, for checks: holds on the sound device's opener, and its close span.
#pragma once

#include "platform/media/mix_format.h"

namespace media::detail {

// While held, device openings wait before touching the driver.
void hold_device_opens(bool hold);
// While held, a device's pauser waits between the callback's idle report and its decision;
// device_pause_held() tells when one waits there.
void hold_device_pauses(bool hold);
bool device_pause_held();
// How long a paused device stays open before it is closed (a second unless set); returns the
// span it replaces. Read while a paused device waits to close.
SteadyClock::duration set_device_close_span(SteadyClock::duration span);

// The device's side.
bool device_opens_held();
bool device_pauses_held();
// The opener waits at a held pause (+1) or goes on (-1).
void count_waiting_pauser(int change);
SteadyClock::duration device_close_span();

} // namespace media::detail
