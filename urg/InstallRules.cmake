# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts where for the library, by component (packaging/
# makes one Debian package of each):
#
#   library       lib/<multiarch>/liburg.so.0.X.Y and its SONAME link liburg.so.0
#   development   include/urg/*.h (the public headers, nothing else),
#                 lib/<multiarch>/liburg.so and liburg.a,
#                 lib/<multiarch>/cmake/urg/ (find_package(urg): urg::urg, urg::urg_static),
#                 lib/<multiarch>/pkgconfig/urg.pc,
#                 share/doc/liburg-dev/ (the guide to a first program, and the examples)
include(CMakePackageConfigHelpers)

set(URG_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/urg)
set(URG_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(URG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/liburg-dev)
set(URG_PUBLIC_HEADERS
    Export.h
    Failure.h
    Geometry.h
    Limits.h
    LinkHealth.h
    LinkInfo.h
    Scan.h
    Sensor.h
    SensorInfo.h
    StreamDescription.h
    UrgCtrl.h
)
list(TRANSFORM URG_PUBLIC_HEADERS PREPEND ${URG_PUBLIC_HEADER_DIR}/urg/)

# A shared library is not run: Debian's policy has it without the executable bit.
install(TARGETS urg EXPORT urgTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT library
        NAMELINK_COMPONENT development)
install(TARGETS urg_static EXPORT urgTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# `cmake --install --strip` (and cpack) strip the programs and the shared library; the
# archive keeps its symbols, which a program links against, and loses its debug
# information as Debian's packages have it: a tenth of the size.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
            --enable-deterministic-archives
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:urg_static>\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    " COMPONENT development)
install(FILES ${URG_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/urg
    COMPONENT development)

install(EXPORT urgTargets NAMESPACE urg:: DESTINATION ${URG_CMAKE_PACKAGE_DIR}
    COMPONENT development)
configure_package_config_file(urgConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/urgConfig.cmake
    INSTALL_DESTINATION ${URG_CMAKE_PACKAGE_DIR}
    NO_SET_AND_CHECK_MACRO)
# The SONAME promises that every 0.x runs programs built against an earlier 0.x.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/urgConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/urgConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/urgConfigVersion.cmake
    DESTINATION ${URG_CMAKE_PACKAGE_DIR} COMPONENT development)

# urg.pc names the prefix it is installed below, which `cmake --install --prefix`
# and cpack choose only when they run: it is written then.
install(CODE "
    set(URG_PC_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/urg.pc.in\")
    set(URG_PC_WORK_DIR \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig\")
    set(URG_PC_DESTINATION \"${URG_PKGCONFIG_DIR}\")
    set(URG_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(URG_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(URG_PC_VERSION \"${PROJECT_VERSION}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/InstallPkgConfig.cmake\")
    " COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${URG_DOC_DIR}
    COMPONENT development)
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/examples/Makefile
    ${PROJECT_SOURCE_DIR}/examples/nearest-obstacle.cpp
    ${PROJECT_SOURCE_DIR}/examples/sensor-info.cpp
    DESTINATION ${URG_DOC_DIR}/examples COMPONENT development)
