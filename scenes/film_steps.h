// The steps of opening a scene's film that can fail, in the words the engine logs for them.
// The check quotes the same words, so they are written here once.
#pragma once

#include <string>

namespace film_steps {

// Adding the film's file to the graph. The name as the script writes it runs straight into the
// words, with no space between, as the log has always shown it; the check leaves out the call.
inline std::string LoadingWords(const std::string& source) { return source + "File loading"; }
inline std::string Loading(const std::string& source) { return LoadingWords(source) + " - function IGraphBuilder.AddSourceFilter"; }

// Connecting the film's picture to the renderer, then its sound to the sound output.
inline constexpr const char* render_video = "ICaptureGraphBuilder2.RenderStream - video";
inline constexpr const char* render_audio = "ICaptureGraphBuilder2.RenderStream - audio";

} // namespace film_steps
