# One library per folder: every .cpp file of the folder belongs to it, so adding a
# unit needs no edit here.  Tests live in <folder>/tests, one binary per library.

# Each library starts itself from a static initializer.  In a static build nothing
# references those objects, so the linker would drop them: take whole archives.
function(qel_link target scope)
  foreach(lib ${ARGN})
    if(TARGET ${lib} AND NOT BUILD_SHARED_LIBS AND lib MATCHES "^qel")
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      target_link_libraries(${target} ${scope} ${lib})
    endif()
  endforeach()
endfunction()

# The public headers of the current folder are its own .h files, never those of
# detail/ or tests/; installed, "qel/numerics/Qel_matrix.h" finds them under include/.
function(qel_install_headers)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${rel})
endfunction()

function(qel_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  qel_link(${name} PUBLIC ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  # qelnum is exported as Qel::num, qelplot as Qel::plot, ...
  string(REGEX REPLACE "^qel" "" export_name ${name})
  set_target_properties(${name} PROPERTIES
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    INSTALL_RPATH "$ORIGIN")
  add_library(Qel::${export_name} ALIAS ${name})
  set_property(GLOBAL APPEND PROPERTY QEL_LIBRARIES ${name})
  qel_install_headers()
endfunction()

function(qel_add_tests name lib)
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  # Unit tests run on the headless host, also when a display is there.
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/cmake/HeadlessTests.cpp)
  qel_link(${name} PRIVATE ${lib})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # Labelled with the program's name: ctest -L test_numerics runs one program's tests.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
  qel_test_environment(${name} "QEL_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/data" "QEL_HOST=headless")
endfunction()

# The environment of a run of a test program, NAME=VALUE ... in `out`, with
# the thread sanitizer's options in such a build (they must reach the
# program: its suppressions name OpenBLAS's own threads).
function(qel_environment out)
  set(environment ${ARGN})
  if(QEL_TSAN)
    list(APPEND environment "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# Gives every test that gtest_discover_tests found in the program `target`
# the environment NAME=VALUE ... (and the thread sanitizer's options in such
# a build).  Not through gtest_discover_tests' PROPERTIES: a list there is
# split on its way into the tests' file, and every variable after the first
# is lost.  A file of the folder's tests, read after the tests' own, sets the
# whole list on the tests it names.  QEL_TEST_ENVIRONMENT=1 comes first; with
# it, the program's test TestEnvironment.<target> (cmake/HeadlessTests.cpp)
# compares the environment with the list compiled into it.
function(qel_test_environment target)
  qel_environment(environment "QEL_TEST_ENVIRONMENT=1" ${ARGN})
  string(REPLACE ";" "|" compiled "${environment}")
  target_compile_definitions(${target} PRIVATE "QEL_TEST_ENVIRONMENT_LIST=\"${compiled}\"" QEL_TEST_PROGRAM=${target})
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${file}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Compiles committed files into a library (or program) as its named resources
# (qel/platform/Resources.h): .png and .bmp files become bitmaps, .cur files
# cursors, others raw data, each named after its file without the extension
# in upper case.  The module takes the target's name; NAMESPACE names where the
# generated accessor `HInstance()` lives.  CMake alone writes the data into a
# .cpp at build time, and editing a file rebuilds it.
#   qel_add_resources(qelwidget NAMESPACE qel::widget FILES resources/a.png ...)
function(qel_add_resources target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  if(NOT ARG_NAMESPACE OR NOT ARG_FILES)
    message(FATAL_ERROR "qel_add_resources(${target}): NAMESPACE and FILES are needed")
  endif()
  set(files "")
  foreach(f ${ARG_FILES})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODULE=${target} -DNAMESPACE=${ARG_NAMESPACE} "-DFILES=${files}"
            -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/QelResources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/QelResources.cmake
    COMMENT "Compiling the resources of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# The entry of a library's classes and routines whose headers promise a lack
# of memory (qel/core/detail/Entry.h), as the numerical library has it for
# all of its routines: the sweep of their routines (the cases in
# tests/entry/*.cpp, run by qel/numerics/tests/entry/Sweep.cpp with operator
# new and malloc failing at each allocation and the two cancellations), and
# the check of which exported routines open the entry, on the classes and
# routines tests/entry/*.scope names, with the exemptions of
# tests/entry/*.exempt.
function(qel_add_entry_tests lib)
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(entry_dir ${PROJECT_SOURCE_DIR}/qel/numerics/tests/entry)
  set(here ${CMAKE_CURRENT_SOURCE_DIR}/tests/entry)
  file(GLOB sources CONFIGURE_DEPENDS ${here}/*.cpp)
  file(GLOB scopes CONFIGURE_DEPENDS ${here}/*.scope)
  file(GLOB exempts CONFIGURE_DEPENDS ${here}/*.exempt)
  set(sweep test_${lib}_entry_sweep)
  add_executable(${sweep} ${sources} ${entry_dir}/Sweep.cpp ${PROJECT_SOURCE_DIR}/cmake/HeadlessTests.cpp)
  qel_link(${sweep} PRIVATE ${lib})
  target_link_libraries(${sweep} PRIVATE GTest::gtest Threads::Threads)
  target_compile_definitions(${sweep} PRIVATE QEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${sweep} TEST_PREFIX "${lib}." DISCOVERY_TIMEOUT 60)
  qel_test_environment(${sweep} "QEL_HOST=headless" "QEL_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(args)
  foreach(f ${scopes})
    list(APPEND args --scope ${f})
  endforeach()
  foreach(f ${exempts})
    list(APPEND args --exempt ${f})
  endforeach()
  if(NOT QEL_INSTRUMENTED)
    add_test(NAME ${lib}_entry_coverage
      COMMAND ${Python3_EXECUTABLE} ${entry_dir}/check_entries.py --lib $<TARGET_FILE:${lib}> ${args}
              --headers ${CMAKE_CURRENT_SOURCE_DIR} --sweep $<TARGET_FILE:${sweep}>)
  endif()
endfunction()
