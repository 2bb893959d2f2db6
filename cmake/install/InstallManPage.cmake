# Run by the install step for each manual page (see tarnel_install_man_page):
# help2man made the page from the program in the build tree, whose --help shows
# the demo models of the source tree as its default; the installed program
# defaults to the installed ones. The page is installed with that path replaced
# by where this install puts them, under the prefix given to it (--prefix or
# CMAKE_INSTALL_PREFIX), and honours DESTDIR like every other file.
#   PAGE           the page in the build tree
#   SOURCE_MODELS  the source tree's demo models folder, with its trailing slash
#   MODELS_SUBDIR  the installed models' folder under the prefix
#   MAN_SUBDIR     the manual's section folder under the prefix
file(READ "${PAGE}" text)
# roff writes every hyphen of the text as \-.
string(REPLACE "-" "\\-" from "${SOURCE_MODELS}")
string(REPLACE "-" "\\-" to "${CMAKE_INSTALL_PREFIX}/${MODELS_SUBDIR}/")
string(REPLACE "${from}" "${to}" text "${text}")
get_filename_component(name "${PAGE}" NAME)
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${MAN_SUBDIR}/${name}")
message(STATUS "Installing: ${dest}")
file(WRITE "${dest}" "${text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
