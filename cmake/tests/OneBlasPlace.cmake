# Every BLAS and LAPACK call of the libraries goes through the routines of
# qel/numerics/detail/Blas.h into the private copy's bridge (the C files of
# qel/numerics/private_blas/): no other library source calls the bridge,
# cblas_, LAPACK or LAPACKE, and none touches OpenBLAS's thread count.
file(GLOB_RECURSE sources ${QEL_SOURCE_DIR}/qel/*.cpp ${QEL_SOURCE_DIR}/qel/*.h ${QEL_SOURCE_DIR}/qel/*.c)
set(offenders "")
foreach(f ${sources})
  if(f MATCHES "/tests/" OR f MATCHES "private_blas/[A-Za-z]+\\.c$" OR f MATCHES "detail/PrivateBlas\\.h$")
    continue()
  endif()
  if(f MATCHES "Qel_matrix_blas\\.cpp$")
    set(pattern "((cblas_|LAPACKE_|LAPACK_)[a-z0-9_]+|openblas_set_num_threads)[ ]*\\(")
  else()
    set(pattern "((cblas_|LAPACKE_|LAPACK_|qel_pblas_)[a-z0-9_]+|openblas_set_num_threads)[ ]*\\(")
  endif()
  file(STRINGS ${f} hits REGEX "${pattern}")
  if(hits)
    list(APPEND offenders "${f}: ${hits}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" offenders "${offenders}")
  message(FATAL_ERROR "BLAS or LAPACK called outside detail/Blas.h's routines:\n${offenders}")
endif()
