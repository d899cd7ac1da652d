# Installs the build into a fresh prefix, then builds examples/consumer against
# it twice (find_package and pkg-config) and runs both programs.  Every public
# header is also compiled on its own from the installed tree.
set(work ${QEL_BUILD_DIR}/package-test)
file(REMOVE_RECURSE ${work})
set(prefix ${work}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# Libraries built with the sanitizers need their runtime first in the
# program, so the consumer is built with them too.
set(sanitize "")
if(QEL_SANITIZE)
  set(sanitize -fsanitize=address,undefined)
endif()

run(${CMAKE_COMMAND} --install ${QEL_BUILD_DIR} --prefix ${prefix})

# Nothing internal is installed.
file(GLOB_RECURSE internal ${prefix}/include/*/detail/* ${prefix}/include/*/tests/*)
if(internal)
  message(FATAL_ERROR "internal headers installed: ${internal}")
endif()

# Each public header compiles by itself.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/qel/*.h)
set(tu "")
foreach(h ${headers})
  string(APPEND tu "#include \"${h}\"\n")
endforeach()
file(WRITE ${work}/all_headers.cpp "${tu}int main() { return 0; }\n")
run(${QEL_CXX} -std=c++20 -fsyntax-only -I${prefix}/include ${work}/all_headers.cpp)

# find_package(Qel)
run(${CMAKE_COMMAND} -S ${QEL_SOURCE_DIR}/examples/consumer -B ${work}/cmake-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${QEL_CXX} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${sanitize}")
run(${CMAKE_COMMAND} --build ${work}/cmake-build)
run(${work}/cmake-build/consumer)
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "consumer (find_package) said: ${last_output}")
endif()

# pkg-config
find_program(PKGCONFIG pkg-config REQUIRED)
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pcdirs}")
run(${PKGCONFIG} --cflags --libs qel)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(libdir "")
foreach(f ${flags})
  if(f MATCHES "^-L(.*)")
    set(libdir ${CMAKE_MATCH_1})
  endif()
endforeach()
run(${QEL_CXX} -std=c++20 -O1 ${sanitize} ${QEL_SOURCE_DIR}/examples/consumer/main.cpp ${flags}
    -Wl,-rpath,${libdir} -o ${work}/consumer-pc)
run(${work}/consumer-pc)
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "consumer (pkg-config) said: ${last_output}")
endif()
message(STATUS "the installed tree serves find_package and pkg-config")
