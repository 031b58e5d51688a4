# The library's views are Qt widgets: not in the ThreadSanitizer tree. They share the view tests'
# fixture, which waits for the window with QTest and checks with gtest.
if(TARGET corvane_app_library)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
    find_package(GTest REQUIRED)
    corvane_bench(bench_app_library_views LIBS corvane_app_library corvane_app_testing Qt6::Test GTest::gtest)
    if(TARGET bench_app_library_views)
        set_target_properties(bench_app_library_views PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
        target_include_directories(bench_app_library_views PRIVATE
            ${PROJECT_SOURCE_DIR}/app/CorvaneApp/Library/tests ${PROJECT_SOURCE_DIR}/app/CorvaneApp/testing)
    endif()
endif()
