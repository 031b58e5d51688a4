# Every test parses gtest and gmock, and the daemon's and corv's code also protobuf, gRPC and the
# generated corvane.v1 headers: seconds of parsing per file, the same every time. Each set is
# precompiled once per tree and shared by the targets that use it. A precompiled header is only
# valid for the flags it was built with, so tests (executables) and libraries have a copy each.

set(CORVANE_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
# Tests find their trees through TreePaths.hpp (see CorvaneTreePaths.cmake), named through an include
# folder: an absolute path in the carrier would keep it, and so every user, from ccache in another clone.
set(CORVANE_PCH_TEST <gtest/gtest.h> <gmock/gmock.h> <TreePaths.hpp>)
set(CORVANE_PCH_RPC
    <google/protobuf/message.h> <grpcpp/grpcpp.h>
    <corvane/v1/common.pb.h> <corvane/v1/telemetry.pb.h> <corvane/v1/bulk.pb.h> <corvane/v1/jobs.pb.h>
    <corvane/v1/decode.pb.h> <corvane/v1/ai.pb.h> <corvane/v1/control.pb.h>
    <corvane/v1/control.grpc.pb.h> <corvane/v1/telemetry.grpc.pb.h> <corvane/v1/bulk.grpc.pb.h>
    <corvane/v1/jobs.grpc.pb.h> <corvane/v1/decode.grpc.pb.h> <corvane/v1/ai.grpc.pb.h>)

option(CORVANE_PCH "Share precompiled headers between targets" ON)

# clang's users of a header also name it with -Xclang -include, a path ccache leaves absolute, so no
# user would hit the cache in a clone in another folder. The header itself adds nothing once
# -include-pch has read it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Xclang -include-pch -Xclang <PCH_FILE>)
endif()

# clang's carriers compile through cmake/pch-sum instead of ccache: see there why. GCC does not check
# a precompiled header against the files it was made from, so one from another clone's cache serves.
function(corvane_pch_carrier target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
            "${PROJECT_SOURCE_DIR}/cmake/pch-sum;${PROJECT_SOURCE_DIR};${CMAKE_BINARY_DIR}")
    endif()
endfunction()

# The carrier targets: the plain test one before any folder, the RPC ones once proto/ has defined
# corvane_proto.
function(corvane_define_precompiled)
    if(NOT CORVANE_PCH)
        return()
    endif()
    add_library(corvane_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    target_compile_options(corvane_pch_test PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(corvane_pch_test PRIVATE GTest::gmock)
    target_include_directories(corvane_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
    target_precompile_headers(corvane_pch_test PRIVATE ${CORVANE_PCH_STD} ${CORVANE_PCH_TEST})
    corvane_compile_as_executable(corvane_pch_test)
    corvane_pch_carrier(corvane_pch_test)
endfunction()

# Test executables compile with -fPIE, libraries with -fPIC, and a header precompiled with one is
# refused by the other.
# Tests that link gRPC compile with -pthread (it defines _REENTRANT) and the others would not, so
# every test and its carrier takes it.
function(corvane_compile_as_executable target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE -pthread)
endfunction()

function(corvane_define_precompiled_rpc)
    if(NOT CORVANE_PCH OR NOT TARGET corvane_proto)
        return()
    endif()
    set(src ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    add_library(corvane_pch_test_rpc STATIC ${src})
    target_compile_options(corvane_pch_test_rpc PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(corvane_pch_test_rpc PRIVATE GTest::gmock corvane_proto)
    target_include_directories(corvane_pch_test_rpc PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
    target_precompile_headers(corvane_pch_test_rpc PRIVATE ${CORVANE_PCH_STD} ${CORVANE_PCH_TEST} ${CORVANE_PCH_RPC})
    corvane_compile_as_executable(corvane_pch_test_rpc)
    corvane_pch_carrier(corvane_pch_test_rpc)

    add_library(corvane_pch_rpc STATIC ${src})
    target_compile_options(corvane_pch_rpc PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(corvane_pch_rpc PRIVATE corvane_proto)
    target_precompile_headers(corvane_pch_rpc PRIVATE ${CORVANE_PCH_STD} ${CORVANE_PCH_RPC})
    corvane_pch_carrier(corvane_pch_rpc)
endfunction()

# The widget tests parse Qt's widget and test modules besides gtest and the schema: a carrier of their own, built as they
# are (position-independent for Qt, without Qt's keywords as the app is). Made where Qt was found.
function(corvane_define_precompiled_qt)
    if(NOT CORVANE_PCH OR NOT TARGET Qt6::Widgets OR NOT TARGET Qt6::Test)
        return()
    endif()
    add_library(corvane_pch_qt_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
    target_compile_options(corvane_pch_qt_test PRIVATE ${CORVANE_WARNINGS})
    target_compile_definitions(corvane_pch_qt_test PRIVATE QT_NO_KEYWORDS)
    target_link_libraries(corvane_pch_qt_test PRIVATE Qt6::Widgets Qt6::Test GTest::gmock corvane_proto)
    target_include_directories(corvane_pch_qt_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
    target_precompile_headers(corvane_pch_qt_test PRIVATE ${CORVANE_PCH_STD} ${CORVANE_PCH_TEST} ${CORVANE_PCH_RPC}
        <QtWidgets/QtWidgets> <QtTest/QtTest>)
    corvane_compile_as_executable(corvane_pch_qt_test)
    corvane_pch_carrier(corvane_pch_qt_test)
endfunction()

# Sets <out> to TRUE when linking <libs> brings in corvane_proto.
function(corvane_reaches_proto out)
    set(${out} FALSE PARENT_SCOPE)
    set(seen)
    set(stack ${ARGN})
    list(LENGTH stack left)
    while(left GREATER 0)
        list(POP_FRONT stack t)
        list(LENGTH stack left)
        if(t STREQUAL "corvane_proto")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${t} OR t MATCHES "::" OR t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(type ${t} TYPE)
        get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
        if(deps)
            list(APPEND stack ${deps})
        endif()
        list(LENGTH stack left)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(deps ${t} LINK_LIBRARIES)
            if(deps)
                list(APPEND stack ${deps})
            endif()
            list(LENGTH stack left)
        endif()
    endwhile()
endfunction()

# Marks <target> for the shared precompiled header of its kind (TEST, QT_TEST or LIBRARY); the choice
# waits for corvane_assign_precompiled(), once every target it may link exists. A later mark wins.
function(corvane_use_precompiled target kind)
    if(CORVANE_PCH)
        set_property(GLOBAL APPEND PROPERTY CORVANE_PCH_USERS "${target}:${kind}")
    endif()
endfunction()

# The RPC carrier for targets that link the schema, the plain one for other tests. Sources with
# options of their own keep to plain parsing: the header would not be valid for them.
function(corvane_assign_precompiled)
    get_property(users GLOBAL PROPERTY CORVANE_PCH_USERS)
    foreach(entry IN LISTS users)
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 target)
        list(GET parts 1 kind)
        get_target_property(libs ${target} LINK_LIBRARIES)
        if(NOT libs)
            set(libs)
        endif()
        corvane_reaches_proto(rpc ${libs})
        if(kind STREQUAL "QT_TEST")
            if(NOT TARGET corvane_pch_qt_test)
                continue()
            endif()
            set(carrier corvane_pch_qt_test)
        elseif(kind STREQUAL "TEST")
            if(rpc)
                set(carrier corvane_pch_test_rpc)
            else()
                set(carrier corvane_pch_test)
            endif()
        elseif(rpc)
            set(carrier corvane_pch_rpc)
        else()
            continue()
        endif()
        set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${carrier})
        if(kind MATCHES "TEST$")
            # Where the header is read as text instead (a compiler that refuses the precompiled one).
            target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
        endif()
        get_target_property(sources ${target} SOURCES)
        foreach(s IN LISTS sources)
            get_source_file_property(opts ${s} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
            if(opts)
                set_source_files_properties(${s} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endforeach()
    endforeach()
endfunction()
