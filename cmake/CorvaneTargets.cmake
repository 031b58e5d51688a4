include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/CorvanePrecompiled.cmake)

# Shared or static, a library compiles with the same flags (no <name>_EXPORTS), so both kinds of tree
# share ccache entries and precompiled headers.
function(corvane_library_type name)
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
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

# corvane_tests(LIBS ... [ENVIRONMENT ...])
# One executable per tests/*_test.cpp of the calling folder. Files named *_concurrency_test.cpp
# get the label "concurrency" and are the only ones defined in a ThreadSanitizer build.
function(corvane_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;ENVIRONMENT" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    foreach(src IN LISTS test_sources)
        get_filename_component(stem ${src} NAME_WE)
        corvane_test(${stem} SOURCES ${src} LIBS ${ARG_LIBS} ENVIRONMENT ${ARG_ENVIRONMENT})
    endforeach()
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

# Builds every concurrency-labelled test: the ThreadSanitizer tree builds only this.
function(corvane_finish_concurrency_target)
    get_property(tests GLOBAL PROPERTY CORVANE_CONCURRENCY_TESTS)
    add_custom_target(concurrency_tests)
    if(tests)
        add_dependencies(concurrency_tests ${tests})
    endif()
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
    get_property(programs GLOBAL PROPERTY CORVANE_OPTIMISED_PROGRAMS)
    add_custom_target(optimised_tests)
    if(programs)
        add_dependencies(optimised_tests ${programs})
    endif()
endfunction()
