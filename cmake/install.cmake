# cmake --install: the shared library, the public headers, the ruvgif command,
# a pkg-config file and a CMake package (find_package(ruvgif) gives
# ruvgif::ruvgif).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RUVGIF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruvgif)

install(TARGETS ruvgif EXPORT ruvgifTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ruvgif.h ${PROJECT_SOURCE_DIR}/include/ruvgif.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ruvgif DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

if(TARGET ruvgif_cli)
  # The installed command finds the library beside it, wherever the prefix is.
  set_target_properties(ruvgif_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ruvgif_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT ruvgifTargets NAMESPACE ruvgif:: DESTINATION ${RUVGIF_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ruvgifConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ruvgifConfig.cmake
                              INSTALL_DESTINATION ${RUVGIF_CMAKE_DIR})
# The version file also records the library's pointer size. An -m32 build
# passes -m32 as a compile option, so CMake's own probe saw 64 bits: give the
# file the size of the library it describes.
set(RUVGIF_PROBED_SIZEOF_VOID_P ${CMAKE_SIZEOF_VOID_P})
if(RUVGIF_M32)
  set(CMAKE_SIZEOF_VOID_P 4)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruvgifConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
set(CMAKE_SIZEOF_VOID_P ${RUVGIF_PROBED_SIZEOF_VOID_P})
install(FILES ${PROJECT_BINARY_DIR}/ruvgifConfig.cmake ${PROJECT_BINARY_DIR}/ruvgifConfigVersion.cmake
        DESTINATION ${RUVGIF_CMAKE_DIR})

# pkg-config paths relative to the file, so an installed tree can be moved.
file(RELATIVE_PATH RUVGIF_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" RUVGIF_PC_TO_PREFIX "${RUVGIF_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ruvgif.pc.in ${PROJECT_BINARY_DIR}/ruvgif.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruvgif.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
