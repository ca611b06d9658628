// The one sound output of the process: an SDL audio device that mixes every playing stream
// (film sound, scene sounds, music), each with the gain of its graph. It starts opening, on a
// thread of its own, when the first graph renders a sound stream, and closes when the last graph
// holding one is released. While nothing sounds it pauses, and after a second of that it closes
// the device, opening it again (on that thread) when a sound starts. When no device can be
// opened, the output falls back to SDL's silent "dummy" driver and reports one line.
#pragma once

#include <cstdint>
#include <string>

namespace media {

// What the output mixed last, for checks: the mix is otherwise only heard.
struct MixLevel {
    std::uint64_t buffers = 0;  // buffers mixed since the process started
    int peak = 0;               // largest absolute sample of the last buffer, 0..32767
    double rms = 0.0;           // root mean square of the last buffer, same scale
};
MixLevel last_mix_level();

// For checks: true while the output is paused (or closed) because nothing plays. It mixes no
// buffers then, and what it plays is silence.
bool audio_output_paused();

// The SDL audio driver of the output ("dummy" after a fallback), also while it is closed because
// nothing sounds; empty while there is no output.
// Waits for an opening under way.
std::string audio_driver();

// Where the output's notices go: the layer above installs the run log's writer. A notice comes
// from the opener's thread but is passed on by the window thread, during its next call into the
// media layer (the run log has that one writer). Without a sink, notices are dropped.
using NoticeSink = void (*)(const char* line);
void set_notice_sink(NoticeSink sink);

// While the game's own voice speaks, every sound the output plays (the film's, the scenes', the
// music) is lowered by duck_decibels; the change is ramped over duck_ramp_ms so it does not
// click. Any thread.
constexpr double duck_decibels = -12.0;
constexpr int duck_ramp_ms = 50;
void SetDucked(bool ducked);

} // namespace media
