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

function(qel_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  qel_link(${name} PUBLIC ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  add_library(Qel::${name} ALIAS ${name})
endfunction()

function(qel_add_tests name lib)
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  qel_link(${name} PRIVATE ${lib})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QEL_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
endfunction()
