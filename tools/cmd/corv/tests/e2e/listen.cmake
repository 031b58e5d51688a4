# corv listen against the daemon on a file radio.
corv_e2e(corv_listen_e2e ${CORV_E2E_DIR}/listen_e2e.py)
