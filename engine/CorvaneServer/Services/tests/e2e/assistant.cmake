# Assistant conversations end to end: a fake `corv worker assistant` answers, asks, hangs and dies;
# records on disk, watches, stops, ends, deletes, restarts, and a sweep for the key over everything.
# A hundred large stored conversations, loaded, listed and trimmed, run as a test of their own.
corvane_e2e(assistant_e2e ${CORVANE_E2E_DIR}/assistant_e2e.py)
add_test(NAME assistant_many_e2e COMMAND /usr/bin/python3 ${CORVANE_E2E_DIR}/assistant_e2e.py --many)
set_tests_properties(assistant_many_e2e PROPERTIES LABELS e2e TIMEOUT 600
    ENVIRONMENT "${CORVANE_E2E_ENVIRONMENT}")
foreach(test IN ITEMS assistant_e2e assistant_many_e2e)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "CORVANE_FAKE_CORV=${PROJECT_SOURCE_DIR}/engine/CorvaneServer/AI/tests/support/fake_corv.py")
endforeach()
