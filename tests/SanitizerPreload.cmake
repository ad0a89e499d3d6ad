# SPDX-License-Identifier: Apache-2.0
# Python is built without sanitizers, so in a sanitizer build a process that loads
# the Python module needs their runtimes preloaded: the tests set LD_PRELOAD to
# SANITIZER_PRELOAD, empty in other builds.
set(SANITIZER_PRELOAD "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(sanitizer_runtimes libclang_rt.asan-x86_64.so)
    else()
        set(sanitizer_runtimes libasan.so libubsan.so)
    endif()
    set(preloaded)
    foreach(runtime IN LISTS sanitizer_runtimes)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        list(APPEND preloaded ${runtime_path})
    endforeach()
    list(JOIN preloaded ":" SANITIZER_PRELOAD)
endif()
