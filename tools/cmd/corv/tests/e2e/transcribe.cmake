# corv transcribe of a gated recording of the demo, by the scripted decoder and a loopback service.
corv_e2e(corv_transcribe_e2e ${CORV_E2E_DIR}/transcribe_e2e.py)
