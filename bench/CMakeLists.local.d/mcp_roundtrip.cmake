# corv mcp over its pipes against corvaned on a file radio: get_state and help round trips. A plain
# program: it prints each figure beside its goal and exits 2 on a miss.
if(TARGET corv AND TARGET corvaned AND TARGET corv_corvane_testing)
    find_package(nlohmann_json CONFIG REQUIRED)
    add_executable(bench_mcp_roundtrip mcp_roundtrip.cpp)
    target_compile_options(bench_mcp_roundtrip PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_mcp_roundtrip PRIVATE corv_corvane_testing nlohmann_json::nlohmann_json)
    target_compile_definitions(bench_mcp_roundtrip PRIVATE CORV_PATH="$<TARGET_FILE:corv>")
    add_dependencies(bench_mcp_roundtrip corv corvaned)
endif()
