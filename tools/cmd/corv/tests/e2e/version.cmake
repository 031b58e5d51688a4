# corv version against the daemon's own report of its version.
corv_e2e(corv_version_e2e ${CORV_E2E_DIR}/version_e2e.py)
