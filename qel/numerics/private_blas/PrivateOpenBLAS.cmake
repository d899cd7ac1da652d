# Finds the static archive and the cblas.h of the private OpenBLAS copy:
# Debian's libopenblas-pthread-dev, in QEL_PRIVATE_OPENBLAS_DIR and
# QEL_PRIVATE_OPENBLAS_INCLUDE_DIR (by default where that package puts them
# for this architecture).  Sets QEL_PRIVATE_OPENBLAS and
# QEL_PRIVATE_CBLAS_INCLUDE_DIR, or stops with a message that names the
# package.  Also runs as a script (cmake -P), as the build's tests run it.
set(QEL_OPENBLAS_PACKAGE libopenblas-pthread-dev)
set(QEL_PRIVATE_OPENBLAS_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-pthread
  CACHE PATH "Where the static archive of ${QEL_OPENBLAS_PACKAGE} is looked for")
set(QEL_PRIVATE_OPENBLAS_INCLUDE_DIR /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-pthread
  CACHE PATH "Where the cblas.h of ${QEL_OPENBLAS_PACKAGE} is looked for")
find_library(QEL_PRIVATE_OPENBLAS NAMES libopenblas.a PATHS ${QEL_PRIVATE_OPENBLAS_DIR} NO_DEFAULT_PATH)
find_path(QEL_PRIVATE_CBLAS_INCLUDE_DIR cblas.h PATHS ${QEL_PRIVATE_OPENBLAS_INCLUDE_DIR} NO_DEFAULT_PATH)
if(NOT QEL_PRIVATE_OPENBLAS OR NOT QEL_PRIVATE_CBLAS_INCLUDE_DIR)
  message(FATAL_ERROR "qelnum links a private copy of OpenBLAS: the static archive libopenblas.a in "
    "${QEL_PRIVATE_OPENBLAS_DIR} and cblas.h in ${QEL_PRIVATE_OPENBLAS_INCLUDE_DIR}, both from the Debian "
    "package ${QEL_OPENBLAS_PACKAGE}.  Install it (apt-get install ${QEL_OPENBLAS_PACKAGE}), or set "
    "QEL_PRIVATE_OPENBLAS_DIR and QEL_PRIVATE_OPENBLAS_INCLUDE_DIR to where its files are.")
endif()
