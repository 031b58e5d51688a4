# corv devices-seen over a kept APRS decode job on the demo recording.
corv_e2e(corv_devices_seen_e2e ${CORV_E2E_DIR}/devices_seen_e2e.py)
