# cmake --install: the libraries, the public headers (each folder installs its
# own), the exported targets Qel::platform ... Qel::molec and Qel::Qel with
# QelConfig.cmake, and qel.pc for pkg-config.
include(CMakePackageConfigHelpers)

get_property(qel_libraries GLOBAL PROPERTY QEL_LIBRARIES)
install(TARGETS ${qel_libraries} qel_all EXPORT QelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The umbrella headers: qel/qel.h and one per library (qel/qelnum.h, ...).
file(GLOB qel_umbrella_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/qel/*.h)
install(FILES ${qel_umbrella_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel)

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qel)
install(EXPORT QelTargets NAMESPACE Qel:: DESTINATION ${QEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QelConfig.cmake INSTALL_DESTINATION ${QEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QelConfigVersion.cmake
        DESTINATION ${QEL_CMAKE_DIR})

# pkg-config: the libraries from the top of the layering down.
set(QEL_PC_LIBS "")
foreach(lib qelmolec qelterra qelwidget qelplot qelnum qelcore qelplatform)
  string(APPEND QEL_PC_LIBS " -l${lib}")
endforeach()
if(BUILD_SHARED_LIBS)
  set(QEL_PC_PRIVATE "")
else()
  set(QEL_PC_PRIVATE "Requires.private: freetype2 fontconfig libpng libjpeg zlib\nLibs.private: -l:libgfortran.so.5 -lm -ldl -lpthread")
endif()
# The prefix is found from the .pc file's own place, so the tree can move.
file(RELATIVE_PATH QEL_PC_TO_PREFIX /x/${CMAKE_INSTALL_LIBDIR}/pkgconfig /x)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
