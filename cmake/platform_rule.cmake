# The platform rule, checked while building: above platform/ no file includes a header of the
# libraries the platform layer stands on. Most of them sit on the compiler's own search path,
# so leaving their include folders out of the upper layers alone would not refuse them.
#   cmake -DSOURCE=<tree> -DDIRS=<dir>|<dir>... -DSTAMP=<file> -P platform_rule.cmake
string(REPLACE "|" ";" dirs "${DIRS}")
set(forbidden "SDL|libav|libsw|cairo|pugixml|gvc\\.h|cgraph\\.h|graphviz/|X11/|fontconfig/|ft2build|freetype|pango/|harfbuzz|hb\\.h|hb-|glib|libspeechd|speech-dispatcher/")
set(broken "")
foreach(dir IN LISTS dirs)
  file(GLOB files ${SOURCE}/${dir}/*.h ${SOURCE}/${dir}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${forbidden})")
    foreach(include IN LISTS includes)
      file(RELATIVE_PATH name ${SOURCE} ${file})
      string(STRIP "${include}" include)
      list(APPEND broken "${name}: ${include}")
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " lines)
  message(FATAL_ERROR "Only platform/ may include SDL, FFmpeg, cairo, Pango, pugixml, Graphviz, X11 or speech-dispatcher headers; "
                      "above it, call the platform layer instead:\n  ${lines}")
endif()
# Makefile generators, unlike Ninja, do not make an output's folder.
get_filename_component(stamp_folder ${STAMP} DIRECTORY)
file(MAKE_DIRECTORY ${stamp_folder})
file(TOUCH ${STAMP})
