# SPDX-License-Identifier: Apache-2.0
# The .deb files: `cpack` in the build folder writes tarvik_<version>_<arch>.deb,
# liburg0_<version>_<arch>.deb and liburg-dev_<version>_<arch>.deb, in Debian's
# layout for a shared library: the runtime package holds the library under its
# SONAME and nothing else; the development package what building against it
# needs; the programs depend on the runtime package of the same version.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
if(TARVIK_PROGRAMS)
    set(CPACK_COMPONENTS_ALL programs library development)
else()
    set(CPACK_COMPONENTS_ALL library development)
endif()
set(CPACK_PACKAGE_NAME tarvik)
# The four are made from one source, whose name their changelog carries.
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Tarvik developers")
set(CPACK_PACKAGE_CONTACT "${TARVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A component's DEPENDS become "PACKAGE (= version)".
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)

# Each description: the synopsis line, then the long text.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tarvik)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "live viewer for 2D scanning laser range finders\n"
    "Tarvik draws the scans of a 2D scanning laser range finder that speaks SCIP 2.0\n"
    "on a USB or RS-232 serial port, live and seen from above, and writes any scan\n"
    "to a text file at the press of a key. With it come urg-sim, a simulated\n"
    "sensor on a pseudo-terminal or a TCP port, so all can be tried without\n"
    "hardware; urg-info, which prints what a sensor says about itself and its\n"
    "health; and urg-record, which records a sensor's whole session into MCAP\n"
    "files.\n"
    "A udev rule gives the dialout group the sensor's USB port and keeps\n"
    "ModemManager away from it.")
set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
# dpkg-shlibdeps (dpkg-dev) derives the exact dependencies from the programs, finding
# liburg.so.0 in the build folder (the package that holds it is added by
# CPACK_COMPONENT_PROGRAMS_DEPENDS). Without it the package names Debian 12's packages of
# what the viewer links (OpenGL through GLVND) by hand.
if(DPKG_SHLIBDEPS_EXECUTABLE)
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
    # liburg.so.0 is made in its target's folder.
    get_target_property(URG_BINARY_DIR urg BINARY_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${URG_BINARY_DIR})
else()
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
        "libglut3.12, libglu1-mesa | libglu1, libopengl0, libglx0, libstdc++6, libgcc-s1, libc6")
endif()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME liburg0)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "library for 2D scanning laser range finders that speak SCIP 2.0\n"
    "liburg reaches a scanning laser range finder that speaks SCIP 2.0 on a USB\n"
    "or RS-232 serial port or over Ethernet, brings it into a known state and\n"
    "hands out every scan of its stream, each with the sensor's time stamp and\n"
    "its estimated time on this computer's clocks.\n"
    "\n"
    "This package holds the shared library.")
# The ldconfig trigger, as Debian's own library packages have it: CPack would otherwise
# write maintainer scripts that call ldconfig, which it does for a package whose
# dependencies dpkg-shlibdeps derives, so LibraryDepends.cmake.in derives them
# when cpack runs. The shlibs file tells dpkg-shlibdeps which package a program
# built against liburg.so.0 needs.
set(LIBURG_SHLIBS_FILE ${CMAKE_CURRENT_BINARY_DIR}/liburg0/shlibs)
set(LIBURG_TRIGGERS_FILE ${CMAKE_CURRENT_BINARY_DIR}/liburg0/triggers)
get_target_property(URG_SOVERSION urg SOVERSION)
file(WRITE ${LIBURG_SHLIBS_FILE} "liburg ${URG_SOVERSION} liburg0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${LIBURG_TRIGGERS_FILE} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${LIBURG_SHLIBS_FILE} ${LIBURG_TRIGGERS_FILE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/LibraryDepends.cmake
    INPUT ${CMAKE_CURRENT_SOURCE_DIR}/LibraryDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/LibraryDepends.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liburg-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "library for 2D scanning laser range finders - development files\n"
    "liburg reaches a scanning laser range finder that speaks SCIP 2.0 on a USB\n"
    "or RS-232 serial port or over Ethernet, brings it into a known state and\n"
    "hands out every scan of its stream, each with the sensor's time stamp and\n"
    "its estimated time on this computer's clocks.\n"
    "\n"
    "This package holds what a program built against liburg needs: the headers,\n"
    "the static library, the CMake package (find_package(urg)), the pkg-config\n"
    "file (urg.pc), a guide to a first program and two example programs.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)

# The Python module, for Debian's python3.
if(TARGET urg_python)
    list(APPEND CPACK_COMPONENTS_ALL python3-urg)
    set(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_NAME python3-urg)
    set(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_SECTION python)
    string(CONCAT CPACK_DEBIAN_PYTHON3-URG_DESCRIPTION
        "Python module for 2D scanning laser range finders that speak SCIP 2.0\n"
        "The module urg reaches a scanning laser range finder that speaks SCIP 2.0 on a\n"
        "USB or RS-232 serial port or over Ethernet through liburg, and hands out\n"
        "every scan of its stream in order, its ranges as NumPy arrays, each with the\n"
        "sensor's time stamp and its estimated time on this computer's clock.")
    set(CPACK_COMPONENT_PYTHON3-URG_DEPENDS library)
    # python3 writes byte-compiled files beside the module; the scripts make and
    # remove them as Debian's Python packages do.
    set(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_CONTROL_EXTRA
        ${CMAKE_CURRENT_SOURCE_DIR}/python3-urg/postinst ${CMAKE_CURRENT_SOURCE_DIR}/python3-urg/prerm)
    set(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    get_property(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_DEPENDS GLOBAL PROPERTY URG_PYTHON_PACKAGE_DEPENDS)
    if(DPKG_SHLIBDEPS_EXECUTABLE)
        set(CPACK_DEBIAN_PYTHON3-URG_PACKAGE_SHLIBDEPS ON)
    endif()
endif()

include(CPack)
include(PackageDocs.cmake)
