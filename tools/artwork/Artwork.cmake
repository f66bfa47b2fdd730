# ot_artwork(target RC file FILES ...): runs make_artwork.py at build time to draw OtManager's built-in pictures
# into ${CMAKE_CURRENT_BINARY_DIR}/artwork, and makes target (the object library compiling RC, the .rc that names
# the pictures) search that folder and rebuild when the pictures change.
find_program(OT_PYTHON3 python3 REQUIRED)
set(OT_ARTWORK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_artwork.py)

function(ot_artwork target)
  cmake_parse_arguments(A "" "RC" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/artwork)
  list(TRANSFORM A_FILES PREPEND ${dir}/ OUTPUT_VARIABLE outputs)
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${OT_PYTHON3} ${OT_ARTWORK_SCRIPT} ${dir}
                     DEPENDS ${OT_ARTWORK_SCRIPT}
                     COMMENT "Drawing the built-in pictures"
                     VERBATIM)
  add_custom_target(${target}_artwork DEPENDS ${outputs})
  add_dependencies(${target} ${target}_artwork)
  target_include_directories(${target} PRIVATE ${dir})
  # windres reads the pictures named in the .rc, which CMake's dependency scan does not see.
  set_property(SOURCE ${A_RC} APPEND PROPERTY OBJECT_DEPENDS ${outputs})
endfunction()
