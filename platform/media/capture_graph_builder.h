// Connects the streams of a source filter inside a filter graph, the way the engine asks of
// the capture graph builder: the video stream to a given renderer, the sound stream to the
// sound output. Create it with CreateCaptureGraphBuilder; it holds its graph until released.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/media_types.h"

#include <memory>

namespace media {

class CaptureGraphBuilder {
public:
    // The graph that RenderStream works in. E_POINTER for null; E_UNEXPECTED when a graph was
    // set already.
    HRESULT SetFiltergraph(std::shared_ptr<FilterGraph> graph);
    HRESULT GetFiltergraph(std::shared_ptr<FilterGraph>* graph) const;

    // Connects the source's stream of `type` (null: the stream the sink takes, or every stream
    // when there is no sink either) to `sink`: a video renderer of the graph, or null for the
    // default (the graph's free renderer for video, the sound output for sound). Category and
    // compressor must be null. Fails with VFW_E_NOT_FOUND when the source has no stream of that
    // type, VFW_E_UNSUPPORTED_STREAM when FFmpeg has no decoder for it, VFW_E_CANNOT_CONNECT
    // when it or the sink is connected already, VFW_E_NOT_IN_GRAPH for filters of another graph,
    // VFW_E_NOT_STOPPED while the graph plays, E_UNEXPECTED before SetFiltergraph.
    HRESULT RenderStream(const PinCategory* category, const MediaType* type, BaseFilter* source,
                         BaseFilter* compressor, BaseFilter* sink);

private:
    std::shared_ptr<FilterGraph> graph_;
};

// Null when out of memory.
std::shared_ptr<CaptureGraphBuilder> CreateCaptureGraphBuilder();

} // namespace media
