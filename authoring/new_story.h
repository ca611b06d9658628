// `quillmarden new DIR [--title TITLE] [--music]`: a story that plays at once, with one scene of
// each kind, states and branches, the menu's pictures and a placeholder film for each scene that
// shows its name, for the author to replace one by one.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace authoring {

// `arguments` are those after "new". Writes what it made to `out` and problems to `err`;
// returns the exit status: 0 made, 1 could not be written, 2 a usage error.
int RunNewStory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace authoring
