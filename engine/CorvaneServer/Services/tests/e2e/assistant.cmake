# Assistant conversations end to end: a fake `corv worker assistant` answers, asks, hangs and dies;
# records on disk, watches, stops, ends, deletes, restarts, and a sweep for the key over everything.
corvane_e2e(assistant_e2e ${CORVANE_E2E_DIR}/assistant_e2e.py)
set_property(TEST assistant_e2e APPEND PROPERTY ENVIRONMENT
    "CORVANE_FAKE_CORV=${PROJECT_SOURCE_DIR}/engine/CorvaneServer/AI/tests/support/fake_corv.py")
