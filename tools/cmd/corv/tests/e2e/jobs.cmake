# corv jobs and corv jobs cancel against the daemon.
corv_e2e(corv_jobs_e2e ${CORV_E2E_DIR}/jobs_e2e.py)
