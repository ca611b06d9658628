// Reaches past the platform layer to the libraries under it: each of these is refused.
#include <SDL.h>
#  include <libavformat/avformat.h>
#include "cairo.h"
#include <pugixml.hpp>
#include <graphviz/gvc.h>
#include <pango/pangocairo.h>
#include <hb.h>
#include <speech-dispatcher/libspeechd.h>
#include <string>
