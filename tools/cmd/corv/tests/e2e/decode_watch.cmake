# corv decode, records, track and watch on the demo recording against the daemon.
corv_e2e(corv_decode_watch_e2e ${CORV_E2E_DIR}/decode_watch_e2e.py)
