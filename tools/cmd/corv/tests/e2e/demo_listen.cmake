# corv listen and the live view on the demo recording: APRS decoded from listen's PCM (needs sox,
# multimon-ng, direwolf's atest, jq and tmux).
corv_e2e(corv_demo_listen_e2e ${CORV_E2E_DIR}/demo_listen_e2e.py)
