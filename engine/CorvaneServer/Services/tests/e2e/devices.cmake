# rtl_tcp lifecycle against corvaned.
corvane_e2e(control_devices_e2e ${CORVANE_E2E_DIR}/devices_e2e.py)
