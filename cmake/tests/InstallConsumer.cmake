# Installs the build into a fresh prefix, builds examples/consumer against it
# with find_package and the README's quick start with its pkg-config line, and
# runs both.  The public headers compile from the installed tree, and each
# umbrella header reaches every public header of its library.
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

# The notices of what libqelnum contains come with it.
foreach(notice NOTICE LICENSE.OpenBLAS LICENSE.LAPACK)
  file(GLOB_RECURSE found ${prefix}/share/doc/*/qelnum/${notice})
  if(NOT found)
    message(FATAL_ERROR "${notice} of libqelnum is not installed under ${prefix}/share/doc")
  endif()
endforeach()
file(GLOB_RECURSE found ${prefix}/share/doc/*/qelnum/LICENSE.OpenBLAS)
file(READ ${found} text)
if(NOT text MATCHES "Redistributions in binary form must reproduce")
  message(FATAL_ERROR "${found} lacks OpenBLAS's licence text")
endif()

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

# Each library's umbrella header reaches every public header of its folders.
foreach(pair qelplatform:platform qelcore:core qelnum:numerics qelnum:analysis qelplot:charts
             qelwidget:controls qelterra:geo qelmolec:chem)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 umbrella)
  list(GET pair 1 folder)
  run(${QEL_CXX} -std=c++20 -M -I${prefix}/include ${prefix}/include/qel/${umbrella}.h)
  string(REGEX REPLACE "[ \\\n]+" ";" deps "${last_output}")
  file(GLOB public RELATIVE ${prefix}/include ${prefix}/include/qel/${folder}/*.h)
  foreach(h ${public})
    if(NOT "${deps}" MATCHES "/include/${h}(;|$)")
      message(FATAL_ERROR "qel/${umbrella}.h does not include ${h}")
    endif()
  endforeach()
endforeach()

# find_package(Qel)
run(${CMAKE_COMMAND} -S ${QEL_SOURCE_DIR}/examples/consumer -B ${work}/cmake-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${QEL_CXX} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${sanitize}")
run(${CMAKE_COMMAND} --build ${work}/cmake-build)
run(${work}/cmake-build/consumer)
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "consumer (find_package) said: ${last_output}")
endif()

# pkg-config, through the README's quick start: its program, compiled and run
# by its three lines exactly as they stand there, with the scratch prefix in
# place of /opt/qel (and the sanitizers added to c++ when they are on).
file(READ ${QEL_SOURCE_DIR}/README.md readme)
function(readme_block after lang out)
  string(FIND "${readme}" "${after}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no \"${after}\"")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "```${lang}\n" begin)
  string(LENGTH "```${lang}\n" skip)
  math(EXPR begin "${begin} + ${skip}")
  string(SUBSTRING "${rest}" ${begin} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
readme_block("## Quick start" cpp program)
readme_block("Compile and run it:" sh lines)
set(qs ${work}/quick-start)
file(MAKE_DIRECTORY ${qs})
file(WRITE ${qs}/quick_start.cpp "${program}")
string(REPLACE "/opt/qel" "${prefix}" lines "${lines}")
string(REGEX REPLACE "(^|\n)c\\+\\+ " "\\1${QEL_CXX} ${sanitize} " lines "${lines}")
file(WRITE ${qs}/lines.sh "${lines}")
set(ENV{PKG_CONFIG_PATH} "")
execute_process(COMMAND sh -e lines.sh WORKING_DIRECTORY ${qs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's quick start failed:\n${lines}\n${out}\n${err}")
endif()
# The least-squares parabola (numpy's polyfit on the same samples: 0.963524,
# -1.953638, 0.488305) and a 480 x 320 PNG.
if(NOT out MATCHES "^k0 k1 k2: 0\\.9635 -1\\.9536 0\\.4883\n$")
  message(FATAL_ERROR "the quick start's fit is off: ${out}")
endif()
file(READ ${qs}/fit.png head LIMIT 24 HEX)
if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452000001e000000140$")
  message(FATAL_ERROR "fit.png is not a 480 x 320 PNG: ${head}")
endif()
message(STATUS "the installed tree serves find_package and the README's quick start")
