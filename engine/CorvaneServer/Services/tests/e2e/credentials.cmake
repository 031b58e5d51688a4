# Provider keys end to end: stored, listed without the key, checked by a fake corv, deleted, the
# feature models, the Secret Service on a private bus, and a sweep for the key over everything.
corvane_e2e(credentials_e2e ${CORVANE_E2E_DIR}/credentials_e2e.py)
set_property(TEST credentials_e2e APPEND PROPERTY ENVIRONMENT
    "CORVANE_FAKE_CORV=${PROJECT_SOURCE_DIR}/engine/CorvaneServer/AI/tests/support/fake_corv.py")
