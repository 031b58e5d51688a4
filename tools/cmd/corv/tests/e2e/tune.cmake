corv_e2e(corv_tune_e2e ${CORV_E2E_DIR}/tune_e2e.py)
