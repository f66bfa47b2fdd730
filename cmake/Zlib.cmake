# zlib, cross-built as a static library from Debian's source package, which ./run fetches and unpacks into the
# build tree (nothing of it is in the repository). The programs link the target ot_zlib.
#
# Built here rather than taken from Debian's Windows build of zlib: with the optimisation Debian gives its own
# Linux build (-O3, unaligned loads on x86) deflate runs markedly faster, and the heap dump's archive is bound by it.
include(${CMAKE_CURRENT_LIST_DIR}/LibraryFloors.cmake)
set(OT_ZLIB_SOURCE_DIR ${CMAKE_BINARY_DIR}/zlib/source CACHE PATH "Unpacked zlib source package")
if(NOT EXISTS ${OT_ZLIB_SOURCE_DIR}/deflate.c)
  message(FATAL_ERROR "No zlib sources in ${OT_ZLIB_SOURCE_DIR}: './run build' fetches and unpacks them.")
endif()

# Older sources lack security fixes (README.md, "Built-in libraries"): refused, whoever unpacked them.
file(STRINGS ${OT_ZLIB_SOURCE_DIR}/zlib.h OT_ZLIB_VERSION_LINE REGEX "^# *define ZLIB_VERSION +\"")
string(REGEX MATCH "\"([^\"]*)\"" match "${OT_ZLIB_VERSION_LINE}")
set(OT_ZLIB_VERSION "${CMAKE_MATCH_1}")
if(NOT OT_ZLIB_VERSION MATCHES "^[0-9]+(\\.[0-9]+)+" OR OT_ZLIB_VERSION VERSION_LESS OT_ZLIB_FLOOR)
  message(FATAL_ERROR "zlib '${OT_ZLIB_VERSION}' in ${OT_ZLIB_SOURCE_DIR} is below ${OT_ZLIB_FLOOR}, the lowest "
                      "version built here: './run build' fetches a newer one.")
endif()

# The library proper: no gz* file functions (nothing here uses them, and the floor's gzwrite.c still has a known
# overflow: README.md), no minizip, no examples.
set(OT_ZLIB_FILES adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c
                  zutil.c)
list(TRANSFORM OT_ZLIB_FILES PREPEND ${OT_ZLIB_SOURCE_DIR}/)
add_library(ot_zlib STATIC ${OT_ZLIB_FILES})
target_include_directories(ot_zlib SYSTEM PUBLIC ${OT_ZLIB_SOURCE_DIR})
target_compile_options(ot_zlib PRIVATE -O3)
target_compile_definitions(ot_zlib PRIVATE UNALIGNED_OK)
