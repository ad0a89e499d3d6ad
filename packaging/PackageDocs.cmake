# SPDX-License-Identifier: Apache-2.0
# What Debian's policy asks of every package in /usr/share/doc/PACKAGE: copyright, the licence
# in Debian's machine-readable form, and changelog.gz, NEWS.md in Debian's changelog format,
# made by the install rules (see DebianChangelog.cmake). `cmake --install` puts them in
# share/doc/PACKAGE below the prefix, with the component of each package.
include(${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake)

set(NEWS_FILE ${PROJECT_SOURCE_DIR}/NEWS.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NEWS_FILE})
debian_changelog_newest_version(${NEWS_FILE} news_version)
if(NOT news_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "NEWS.md's newest entry is for version '${news_version}', the project's "
        "version is ${PROJECT_VERSION}: give ${PROJECT_VERSION} its entry, '## ${PROJECT_VERSION} (unreleased)'")
endif()
# Made once here too, so that a malformed NEWS.md stops the configuration, not the install.
debian_changelog(${NEWS_FILE} ${PROJECT_NAME} "${TARVIK_MAINTAINER}" unused_changelog)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} component_variable)
    set(package ${CPACK_DEBIAN_${component_variable}_PACKAGE_NAME})
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    # The Python module installs apart from a plain `cmake --install` (see python/), and so
    # do its package's files.
    set(apart)
    if(component STREQUAL python3-urg)
        set(apart EXCLUDE_FROM_ALL)
    endif()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc_dir}
        COMPONENT ${component} ${apart})
    install(CODE "
        include([==[${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake]==])
        debian_changelog_install([==[${NEWS_FILE}]==] ${PROJECT_NAME} [==[${TARVIK_MAINTAINER}]==]
            [==[${GZIP_EXECUTABLE}]==] ${doc_dir} [==[${CMAKE_CURRENT_BINARY_DIR}/${package}]==])"
        COMPONENT ${component} ${apart})
endforeach()
