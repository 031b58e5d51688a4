# Record jobs cancelled during their set-up, on the demo recording: nothing goes on recording and the
# radio is given back, however early the cancel came.
corvane_e2e(record_cancel_e2e ${CORVANE_E2E_DIR}/record_cancel_e2e.py)
