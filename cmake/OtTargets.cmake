# Helpers shared by every subsystem's CMakeLists.

# ot_program(name GUI|CONSOLE SOURCES ... LIBS ...): a Windows program with a wmain/wWinMain entry.
function(ot_program name kind)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(kind STREQUAL "GUI")
    add_executable(${name} WIN32 ${A_SOURCES})
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# ot_test_program(name SOURCES ... LIBS ... DEPENDS ...): a GoogleTest program run under Wine by CTest.
# DEPENDS names the programs and stand-ins the tests start, so they are built first.
function(ot_test_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ot_testing GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# ot_test_programs_in(dir LIBS ... SOURCES ... DEPENDS ...): one test program per folder under dir/, named after
# the folder; SOURCES are added to each (resource objects, say). A variable OT_TEST_LIBS_<folder>, set before the
# call, replaces LIBS for that folder (a test of the Updater's build of a shared library, say).
function(ot_test_programs_in dir)
  cmake_parse_arguments(A "" "" "LIBS;SOURCES;DEPENDS" ${ARGN})
  # Globbing the sources themselves (not the folders) lets a new test folder trigger a new configure.
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.rc)
  set(folders)
  foreach(file ${all})
    file(RELATIVE_PATH rel ${dir} ${file})
    string(REGEX MATCH "^[^/]+" folder "${rel}")
    if(NOT folder STREQUAL rel)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    file(GLOB_RECURSE sources ${dir}/${folder}/*.cpp ${dir}/${folder}/*.rc)
    set(libs ${A_LIBS})
    if(DEFINED OT_TEST_LIBS_${folder})
      set(libs ${OT_TEST_LIBS_${folder}})
    endif()
    ot_test_program(${folder}_tests SOURCES ${sources} ${A_SOURCES} LIBS ${libs} DEPENDS ${A_DEPENDS})
  endforeach()
endfunction()
