/*
 * Checks whether a graph has played to its end and, if so, stops, rewinds and restarts it, logging
 * under the caller's step names.
 */
#include "scenes/film_loop.h"

#include "diagnostics/log.h"

using namespace media;

HRESULT RunAgainAtEnd(FilterGraph& graph, REFERENCE_TIME& position, REFERENCE_TIME& stop, const LoopSteps& steps)
{
    HRESULT result = graph.GetPositions(&position, &stop);
    check_hresult("IMediaEvent.GetPositions", result, false);
    if (position < stop) {
        return result;
    }
    result = graph.Stop();
    check_hresult(steps.stop, result, false);
    if (result == S_OK) {
        REFERENCE_TIME start = 0;
        // Only the current position is set; the stop position stays as it was.
        result = graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        check_hresult(steps.rewind, result, false);
    }
    if (result == S_OK) {
        result = graph.Run();
        // Run may answer S_FALSE while the graph is still getting under way, so GetState waits for
        // the change and its result decides.
        if (result != S_OK) {
            FilterState state = State_Stopped;
            result = graph.GetState(INFINITE, &state);
            check_hresult(steps.restart, result, false);
        }
    }
    return result;
}
