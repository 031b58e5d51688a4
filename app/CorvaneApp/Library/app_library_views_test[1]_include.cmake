if(EXISTS "/work/wt-i60/app/CorvaneApp/Library/app_library_views_test")
  if(NOT EXISTS "/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_tests.cmake" OR
     NOT "/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_tests.cmake" IS_NEWER_THAN "/work/wt-i60/app/CorvaneApp/Library/app_library_views_test" OR
     NOT "/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/wt-i60/app/CorvaneApp/Library/app_library_views_test]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/wt-i60/app/CorvaneApp/Library]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;300;ENVIRONMENT;QT_QPA_PLATFORM=offscreen]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[app_library_views_test_TESTS]==]
      CTEST_FILE [==[/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[5]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/wt-i60/app/CorvaneApp/Library/app_library_views_test[1]_tests.cmake")
else()
  add_test(app_library_views_test_NOT_BUILT app_library_views_test_NOT_BUILT)
endif()
