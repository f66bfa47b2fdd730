# expat, cross-built as a static library from Debian's source package, which ./run fetches and unpacks into the
# build tree (nothing of it is in the repository). The programs link the target ot_expat.
include(${CMAKE_CURRENT_LIST_DIR}/LibraryFloors.cmake)
set(OT_EXPAT_SOURCE_DIR ${CMAKE_BINARY_DIR}/expat/source CACHE PATH "Unpacked expat source package")
if(NOT EXISTS ${OT_EXPAT_SOURCE_DIR}/expat/CMakeLists.txt)
  message(FATAL_ERROR "No expat sources in ${OT_EXPAT_SOURCE_DIR}: './run build' fetches and unpacks them.")
endif()

# Older sources lack security fixes (README.md, "Built-in libraries"): refused, whoever unpacked them.
file(STRINGS ${OT_EXPAT_SOURCE_DIR}/expat/lib/expat.h OT_EXPAT_VERSION_LINES
     REGEX "^# *define XML_(MAJOR|MINOR|MICRO)_VERSION +[0-9]+")
set(OT_EXPAT_VERSION)
foreach(part MAJOR MINOR MICRO)
  string(REGEX MATCH "XML_${part}_VERSION +([0-9]+)" match "${OT_EXPAT_VERSION_LINES}")
  list(APPEND OT_EXPAT_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN OT_EXPAT_VERSION . OT_EXPAT_VERSION)
if(NOT OT_EXPAT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR OT_EXPAT_VERSION VERSION_LESS OT_EXPAT_FLOOR)
  message(FATAL_ERROR "expat '${OT_EXPAT_VERSION}' in ${OT_EXPAT_SOURCE_DIR} is below ${OT_EXPAT_FLOOR}, the lowest "
                      "version built here: './run build' fetches a newer one.")
endif()
# At the floor, expat's tracked reallocation can still overflow its size on 32-bit targets (README.md): 64-bit only.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(FATAL_ERROR "expat is built here for 64-bit targets only.")
endif()

# The library only: no xmlwf, examples, tests, docs, pkg-config file or install rules. DTD support (parameter
# entities, external subsets) stays off: the readers refuse any document type declaration. General entities stay
# on, as they are by default: expat's limits on entity amplification and on the memory one document may allocate
# are built only with them. Large sizes keep line, column and byte index 64-bit on Windows, where long is 32-bit.
set(EXPAT_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_FUZZERS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "" FORCE)
set(EXPAT_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(EXPAT_DTD OFF CACHE BOOL "" FORCE)
set(EXPAT_GE ON CACHE BOOL "" FORCE)
set(EXPAT_NS OFF CACHE BOOL "" FORCE)
set(EXPAT_LARGE_SIZE ON CACHE BOOL "" FORCE)
set(EXPAT_CHAR_TYPE char CACHE STRING "" FORCE)
add_subdirectory(${OT_EXPAT_SOURCE_DIR}/expat ${CMAKE_BINARY_DIR}/expat/build EXCLUDE_FROM_ALL)

# What a user of the static library must see in expat.h: no dllimport, and the same sizes the library has.
add_library(ot_expat INTERFACE)
target_link_libraries(ot_expat INTERFACE expat)
target_compile_definitions(ot_expat INTERFACE XML_STATIC XML_LARGE_SIZE)
