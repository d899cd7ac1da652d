# Every BLAS and LAPACK call of the libraries goes through the policy of
# qel/numerics/detail/Blas.h: no other library source calls cblas_,
# LAPACKE_ or sets OpenBLAS's thread count.
file(GLOB_RECURSE sources ${QEL_SOURCE_DIR}/qel/*.cpp ${QEL_SOURCE_DIR}/qel/*.h)
set(offenders "")
foreach(f ${sources})
  if(f MATCHES "/tests/" OR f MATCHES "Qel_matrix_blas\\.cpp$")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX "((cblas_|LAPACKE_)[a-z0-9_]+|openblas_set_num_threads)[ ]*\\(")
  if(hits)
    list(APPEND offenders "${f}: ${hits}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" offenders "${offenders}")
  message(FATAL_ERROR "BLAS or LAPACK called outside detail/Blas.h's routines:\n${offenders}")
endif()
