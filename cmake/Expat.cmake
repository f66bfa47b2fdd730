# expat, cross-built as a static library from Debian's source package, which ./run fetches and unpacks into the
# build tree (nothing of it is in the repository). The programs link the target ot_expat.
set(OT_EXPAT_SOURCE_DIR ${CMAKE_BINARY_DIR}/expat/source CACHE PATH "Unpacked expat source package")
if(NOT EXISTS ${OT_EXPAT_SOURCE_DIR}/expat/CMakeLists.txt)
  message(FATAL_ERROR "No expat sources in ${OT_EXPAT_SOURCE_DIR}: './run build' fetches and unpacks them.")
endif()

# The library only: no xmlwf, examples, tests, docs, pkg-config file or install rules. DTD support stays off: the
# readers refuse any document type declaration, and a Debian patch tests `#if XML_DTD == 1`, which the CMake
# build's empty definition of an enabled XML_DTD breaks. Large sizes keep line, column and byte index 64-bit on
# Windows, where long is 32-bit.
set(EXPAT_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_FUZZERS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "" FORCE)
set(EXPAT_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(EXPAT_DTD OFF CACHE BOOL "" FORCE)
set(EXPAT_NS OFF CACHE BOOL "" FORCE)
set(EXPAT_LARGE_SIZE ON CACHE BOOL "" FORCE)
set(EXPAT_CHAR_TYPE char CACHE STRING "" FORCE)
add_subdirectory(${OT_EXPAT_SOURCE_DIR}/expat ${CMAKE_BINARY_DIR}/expat/build EXCLUDE_FROM_ALL)

# What a user of the static library must see in expat.h: no dllimport, and the same sizes the library has.
add_library(ot_expat INTERFACE)
target_link_libraries(ot_expat INTERFACE expat)
target_compile_definitions(ot_expat INTERFACE XML_STATIC XML_LARGE_SIZE)
