include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/CorvanePrecompiled.cmake)

# Shared or static, a library compiles with the same flags (no <name>_EXPORTS), so both kinds of tree
# share ccache entries and precompiled headers.
function(corvane_library_type name)
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# Batches <target>'s sources when unity builds are on. A file with options of its own compiles alone,
# and so does one that defines per-level clones (target_clones): clang refuses to make a function
# multiversioned once an earlier file of the batch has called it through its header's declaration.
function(corvane_unity target)
    if(NOT CORVANE_UNITY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANE_UNITY_BATCH})
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
        get_filename_component(path ${src} ABSOLUTE)
        if(path MATCHES "\\.cpp$" AND EXISTS ${path})
            file(STRINGS ${path} clones REGEX "target_clones|CORVANE_VECTOR_CLONES")
            if(clones)
                set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
endfunction()

# corvane_library(<name> [SOURCES ...] [GLOB] [STATIC] LIBS ... [PUBLIC_INCLUDE dir])
# GLOB takes every *.cpp directly in the calling folder. STATIC keeps a library static in every tree:
# for code whose symbols must stay out of any dynamic symbol table.
function(corvane_library name)
    cmake_parse_arguments(ARG "GLOB;STATIC" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
    set(sources ${ARG_SOURCES})
    if(ARG_GLOB)
        file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
        list(APPEND sources ${globbed})
    endif()
    if(sources)
        set(type ${CORVANE_LIBRARY_TYPE})
        if(ARG_STATIC)
            set(type STATIC)
        endif()
        add_library(${name} ${type} ${sources})
        corvane_library_type(${name})
        target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS})
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
        target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
        corvane_use_precompiled(${name} LIBRARY)
        corvane_unity(${name})
        # Optional: a tree that built only some programs installs what it built.
        if(type STREQUAL "SHARED")
            install(TARGETS ${name} LIBRARY DESTINATION ${CORVANE_INSTALL_LIBDIR} OPTIONAL)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        target_include_directories(${name} INTERFACE ${ARG_INCLUDES})
    endif()
endfunction()

# corvane_tests(LIBS ... [ENVIRONMENT ...] [NAME <base>])
# Every tests/*_test.cpp of the calling folder in one program, <base>_tests; the files named
# *_concurrency_test.cpp in a second one, <base>_concurrency_tests, labelled "concurrency" and the
# only one defined in a ThreadSanitizer build. Each test case is still its own CTest test. <base> is
# the folder's path below the project, with "_" for "/". A *_allocation_test.cpp replaces the global
# operator new to count allocations, so each of those stays a program of its own, named after it.
function(corvane_tests)
    cmake_parse_arguments(ARG "" "NAME" "LIBS;ENVIRONMENT" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    set(base ${ARG_NAME})
    if(NOT base)
        file(RELATIVE_PATH base ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        string(REPLACE "/" "_" base "${base}")
        string(TOLOWER "${base}" base)
    endif()
    set(plain)
    set(concurrent)
    foreach(src IN LISTS test_sources)
        if(src MATCHES "_allocation_test\\.cpp$")
            get_filename_component(stem ${src} NAME_WE)
            corvane_test(${stem} SOURCES ${src} LIBS ${ARG_LIBS} ENVIRONMENT ${ARG_ENVIRONMENT})
        elseif(src MATCHES "_concurrency_test\\.cpp$")
            list(APPEND concurrent ${src})
        else()
            list(APPEND plain ${src})
        endif()
    endforeach()
    if(plain)
        corvane_test(${base}_tests SOURCES ${plain} LIBS ${ARG_LIBS} ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(concurrent)
        corvane_test(${base}_concurrency_tests SOURCES ${concurrent} LIBS ${ARG_LIBS}
                     ENVIRONMENT ${ARG_ENVIRONMENT} LABELS concurrency)
    endif()
endfunction()

# corvane_test_program(<var> <stem>): the test program that holds tests/<stem>.cpp of the calling
# folder, or "" when this tree does not build it.
function(corvane_test_program var stem)
    get_property(program DIRECTORY PROPERTY CORVANE_TEST_PROGRAM_${stem})
    if(program AND TARGET ${program})
        set(${var} ${program} PARENT_SCOPE)
    else()
        set(${var} "" PARENT_SCOPE)
    endif()
endfunction()

# corvane_test_definitions(<stem> <definition>...): preprocessor definitions for tests/<stem>.cpp alone.
function(corvane_test_definitions stem)
    corvane_test_program(program ${stem})
    if(program)
        get_property(src DIRECTORY PROPERTY CORVANE_TEST_SOURCE_${stem})
        set_property(SOURCE ${src} TARGET_DIRECTORY ${program} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
    endif()
endfunction()

# corvane_test_filter(<var> <stem>): a --gtest_filter value selecting the suites tests/<stem>.cpp defines.
function(corvane_test_filter var stem)
    get_property(src DIRECTORY PROPERTY CORVANE_TEST_SOURCE_${stem})
    file(STRINGS ${src} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)\\(")
    set(suites)
    foreach(line IN LISTS lines)
        if(line MATCHES "^INSTANTIATE_TEST_SUITE_P\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
            list(APPEND suites "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
        elseif(line MATCHES "^[A-Z_]+\\( *([A-Za-z0-9_]+) *,")
            list(APPEND suites "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    list(TRANSFORM suites APPEND ".*")
    list(JOIN suites ":" filter)
    set(${var} "${filter}" PARENT_SCOPE)
endfunction()

# corvane_test(<name> SOURCES ... LIBS ... [ENVIRONMENT ...] [LABELS ...])
function(corvane_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    set(labels ${ARG_LABELS})
    if(name MATCHES "_concurrency_test$")
        list(APPEND labels concurrency)
    endif()
    list(FIND labels concurrency is_concurrency)
    if(CORVANE_TSAN AND is_concurrency EQUAL -1)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    corvane_unity(${name})
    foreach(src IN LISTS ARG_SOURCES)
        get_filename_component(stem ${src} NAME_WE)
        if(stem MATCHES "_test$")
            get_filename_component(path ${src} ABSOLUTE)
            set_property(DIRECTORY PROPERTY CORVANE_TEST_PROGRAM_${stem} ${name})
            set_property(DIRECTORY PROPERTY CORVANE_TEST_SOURCE_${stem} ${path})
        endif()
    endforeach()
    # -pthread on every test keeps them all valid users of one precompiled header.
    target_compile_options(${name} PRIVATE ${CORVANE_WARNINGS} ${CORVANE_TEST_OPTIMIZE} -pthread)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    corvane_use_precompiled(${name} TEST)
    set(props TIMEOUT 300)
    if(labels)
        list(APPEND props LABELS "${labels}")
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    # Listing a sanitized binary's cases can take far longer than the 5 s default on a busy machine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
    if(NOT is_concurrency EQUAL -1)
        set_property(GLOBAL APPEND PROPERTY CORVANE_CONCURRENCY_TESTS ${name})
    endif()
endfunction()

# corvane_collect_target(<target> <property>): a custom target building every program a global
# property lists.
function(corvane_collect_target target property)
    get_property(programs GLOBAL PROPERTY ${property})
    add_custom_target(${target})
    if(programs)
        add_dependencies(${target} ${programs})
    endif()
endfunction()

# Builds every concurrency-labelled test: the ThreadSanitizer tree builds only this.
function(corvane_finish_concurrency_target)
    corvane_collect_target(concurrency_tests CORVANE_CONCURRENCY_TESTS)
endfunction()

# The optimised set: the folders whose code takes vector-width or alignment paths (VOLK, per-level
# clones, intrinsics). An unsanitized optimised tree builds only the target optimised_tests and runs
# `ctest -L optimised`, since the sanitizers' allocators and unoptimised test code hide faults that
# only plain malloc and -O2 meet. corvane_optimised_folder(), called last in a folder's
# CMakeLists.txt, puts every program the folder defined into the set and the label on all of its
# tests (a folder label, so it reaches the cases gtest_discover_tests finds when ctest starts).
function(corvane_optimised_folder)
    set_property(DIRECTORY APPEND PROPERTY LABELS optimised)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            set_property(GLOBAL APPEND PROPERTY CORVANE_OPTIMISED_PROGRAMS ${target})
        endif()
    endforeach()
endfunction()

# Builds every program of the optimised set.
function(corvane_finish_optimised_target)
    corvane_collect_target(optimised_tests CORVANE_OPTIMISED_PROGRAMS)
endfunction()
