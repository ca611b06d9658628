// Inside the media layer: the process's one sound output (audio_output.cpp), the name of its
// driver, and the notices its opener leaves for the window thread.
#pragma once

#include <memory>
#include <string>

namespace media::detail {

class AudioDevice;

// The output now shared, else the one `make` returns, shared from now on.
std::shared_ptr<AudioDevice> share_output(std::shared_ptr<AudioDevice> (*make)());
// Null while there is none.
std::shared_ptr<AudioDevice> current_output();
void set_output_driver(const char* driver);  // null: none
std::string output_driver();
// At a device's release: forgets the driver unless a newer output opened meanwhile.
void forget_driver_unless_shared();

// From the opener: a line for the run log, passed on by the window thread.
void leave_notice(std::string line);
// On the window thread, the run log's only writer: passes the notices the opener left (its
// fallback to the silent driver, a lost device, its return), if any, to the installed sink.
// Every call of a filter graph does this first.
void pass_on_waiting_notice();

} // namespace media::detail
