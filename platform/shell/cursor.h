// The pointer's display counter: the pointer shows while the counter is 0 or more.
#pragma once

namespace shell {

// Adds one (show) or takes one away (hide); returns the new count. Starts at 0.
int ShowCursor(bool show);

} // namespace shell
