# CMake generated Testfile for 
# Source directory: /work/wt-i60/app/CorvaneApp/Library
# Build directory: /work/wt-i60/app/CorvaneApp/Library
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt-i60/app/CorvaneApp/Library/app_library_geometry_test[1]_include.cmake")
include("/work/wt-i60/app/CorvaneApp/Library/app_library_screenshot_test[1]_include.cmake")
include("/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_include.cmake")
add_test([=[app_library_e2e]=] "/work/wt-i60/app/CorvaneApp/Library/app_library_e2e")
set_tests_properties([=[app_library_e2e]=] PROPERTIES  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANED=/work/wt-i60/stage/bin/corvaned" LABELS "e2e" TIMEOUT "600" _BACKTRACE_TRIPLES "/work/wt-i60/app/CorvaneApp/Library/CMakeLists.txt;18;add_test;/work/wt-i60/app/CorvaneApp/Library/CMakeLists.txt;0;")
set_directory_properties(PROPERTIES LABELS "library-views")
