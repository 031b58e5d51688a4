# cmake -DOUT=<source> -DSRC=<checkout> -DVERSION=<project version> -P VersionStamp.cmake
# Writes the version source, and only when its text changes, so an unchanged version rebuilds nothing.
set(stamp "${VERSION}")
find_package(Git QUIET)
# Only the checkout itself is described: a source tree unpacked inside some other repository is not.
if(GIT_FOUND AND EXISTS "${SRC}/.git")
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match --dirty
        WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE tag RESULT_VARIABLE tag_rc
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT tag_rc EQUAL 0 OR tag MATCHES "-dirty$")
        execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
            WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE described RESULT_VARIABLE rc
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(rc EQUAL 0 AND NOT described STREQUAL "")
            set(stamp "${VERSION}+${described}")
        endif()
    endif()
endif()
set(text "// Written by common/VersionStamp.cmake at build time.\n#include \"common/Version.hpp\"\n\nnamespace corvane::common {\n\nstd::string_view versionStamp() {\n    return \"${stamp}\";\n}\n\n} // namespace corvane::common\n")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
else()
    set(old "")
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
endif()
