// Looping a graph from its end back to its start: the looping scenes' film and the music.
#pragma once

#include "platform/media/filter_graph.h"

// What the log names each step of a loop by.
struct LoopSteps {
    const char* stop;
    const char* rewind;
    const char* restart;
};

// Reads the positions into `position` and `stop`; once the end is reached, stops the graph,
// seeks it to its start and runs it again, each step only after the one before it succeeded.
// Returns the last step's result.
HRESULT RunAgainAtEnd(media::FilterGraph& graph, media::REFERENCE_TIME& position, media::REFERENCE_TIME& stop,
                      const LoopSteps& steps);
