// Inside the media layer: FFmpeg is opened when it is first needed, not by the program's link.
// Its libraries pull in some 130 others (every codec library of the distribution), which cost
// about 60 ms and 25 MB before main even when no film is ever played, and would hold up the
// first menu frame. ffmpeg_functions.cpp defines each FFmpeg function the layer calls under its
// own name and forwards it to the library opened here, so the code that calls FFmpeg reads as
// if it were linked directly.
#pragma once

namespace media::detail {

enum class FfmpegLibrary { avutil, swresample, swscale, avcodec, avformat };

// The file each library is opened from: its name with the major version of FFmpeg's ABI that
// the layer was built against.
const char* ffmpeg_soname(FfmpegLibrary library);

// Starts opening the libraries on a thread of their own and returns at once; a second call
// does nothing.
void begin_opening_ffmpeg();

// The function `name` of `library`, waiting for an opening in progress (or opening the
// libraries on this thread when nobody has started to). Null when FFmpeg could not be opened.
void* ffmpeg_function(FfmpegLibrary library, const char* name);

// Waits for an opening in progress, so that no thread of ours is still inside the loader when
// the program ends.
void finish_opening_ffmpeg();

} // namespace media::detail
