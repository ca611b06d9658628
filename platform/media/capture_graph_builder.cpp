/*
 * Checks what a caller passes and leaves the connecting to the core of the graph set beforehand.
 */
#include "platform/media/capture_graph_builder.h"

#include "platform/media/graph_core.h"

#include <new>

namespace media {

HRESULT CaptureGraphBuilder::SetFiltergraph(std::shared_ptr<FilterGraph> graph)
{
    if (graph == nullptr) {
        return E_POINTER;
    }
    // A builder keeps its first graph for life: a second call changes nothing, even with the same
    // graph.
    if (graph_ != nullptr) {
        return E_UNEXPECTED;
    }
    graph_ = std::move(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(std::shared_ptr<FilterGraph>* graph) const
{
    if (graph == nullptr) {
        return E_POINTER;
    }
    if (graph_ == nullptr) {
        return E_UNEXPECTED;
    }
    *graph = graph_;
    return S_OK;
}

HRESULT CaptureGraphBuilder::RenderStream(const PinCategory* category, const MediaType* type, BaseFilter* source,
                                          BaseFilter* compressor, BaseFilter* sink)
{
    // Tested before the arguments, so a builder without a graph answers E_UNEXPECTED even when
    // source is null too.
    if (graph_ == nullptr) {
        return E_UNEXPECTED;
    }
    if (source == nullptr) {
        return E_POINTER;
    }
    if (category != nullptr) {
        return VFW_E_NOT_FOUND;  // a file has no capture or preview pins
    }
    if (compressor != nullptr) {
        return VFW_E_CANNOT_CONNECT;  // no filter here can sit between a source and its sink
    }
    // type and sink may be null here and go on unchecked; the core's result is returned as it is.
    return graph_->core().render_stream(type, source, sink);
}

std::shared_ptr<CaptureGraphBuilder> CreateCaptureGraphBuilder()
{
    try {
        return std::make_shared<CaptureGraphBuilder>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace media
