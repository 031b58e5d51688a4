# Usage end to end: reports booked and read back, the both-ids refusal and the ledger file's format.
corvane_e2e(usage_e2e ${CORVANE_E2E_DIR}/usage_e2e.py)
