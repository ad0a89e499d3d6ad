# SPDX-License-Identifier: Apache-2.0
# Run by `cmake --install` (see InstallRules.cmake): writes urg.pc for the
# prefix being installed to and installs it. The file is made in a folder of
# its own for each destination, so that installs of one build to several
# places at once never share it.
string(MD5 URG_PC_TARGET "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(URG_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(URG_PC_FILE "${URG_PC_WORK_DIR}/${URG_PC_TARGET}/urg.pc")
configure_file("${URG_PC_TEMPLATE}" "${URG_PC_FILE}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${URG_PC_DESTINATION}" TYPE FILE
    FILES "${URG_PC_FILE}")
