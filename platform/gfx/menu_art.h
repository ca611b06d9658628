// The pictures a new story starts with, drawn by one recipe for the demo and for
// `quillmarden new`: the menu's background and buttons, and the card a placeholder film shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// Writes the menu's pictures into `folder` (which must exist) under the names the menu loads:
// background.jpg (written last) and, for each item, its _b, _h and third .bmp. `title` and `subtitle` are
// written on the background. False with `error` set when a picture could not be made or written.
bool DrawMenuPictures(const std::string& folder, const std::string& title, const std::string& subtitle,
                      std::string& error);

// A card of `width` × `height` pixels with `title` large and `subtitle` small in its middle, as
// 32-bit pixels in memory order B, G, R, A (opaque), rows `width` * 4 bytes apart. `shade` from
// 0 to 1 moves the card's colours, so that a film of cards visibly moves.
std::vector<std::uint8_t> DrawTitleCard(const std::string& title, const std::string& subtitle, int width, int height,
                                        double shade);

} // namespace gfx
