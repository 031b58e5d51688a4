# Writes the version source; the file changes only when the version does, so nothing else rebuilds.
set(version "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match
        WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE tag RESULT_VARIABLE tag_rc
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tag_rc EQUAL 0 AND NOT tag STREQUAL "")
        set(version "${tag}")
    else()
        execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
            WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE described RESULT_VARIABLE rc
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(rc EQUAL 0 AND NOT described STREQUAL "")
            set(version "0.2.0+${described}")
        endif()
    endif()
endif()
set(text "#include \"internal/cli/VersionStamp.hpp\"\n\nnamespace corvane::tools::cli {\n\nconst char* stampedVersion() { return \"${version}\"; }\n\n} // namespace corvane::tools::cli\n")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
else()
    set(old "")
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
endif()
