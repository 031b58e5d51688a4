# The assistant end to end: corv worker assistant on its pipe against the daemon on the demo
# recording (scripted and fake-provider models, approvals, stops, failures, the key check), and the
# ai and ask commands against a daemon that starts the worker itself, some of them in tmux.
corv_e2e(corv_assistant_worker_e2e ${CORV_E2E_DIR}/assistant_worker_e2e.py)
corv_e2e(corv_assistant_commands_e2e ${CORV_E2E_DIR}/assistant_commands_e2e.py)
# Every turn dials the daemon and runs tools; under the sanitizers on two cores that adds up.
set_tests_properties(corv_assistant_worker_e2e corv_assistant_commands_e2e PROPERTIES TIMEOUT 900)
