# corv set and stop against the daemon on a file radio.
corv_e2e(corv_set_stop_e2e ${CORV_E2E_DIR}/set_stop_e2e.py)
