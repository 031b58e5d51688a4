# Resources and playback end to end: a hand-made recording listed, resolved, played by range, paused
# and deleted while it plays; an IQ recording refused for playback. Needs sox.
corvane_e2e(resources_e2e ${CORVANE_E2E_DIR}/resources_e2e.py)
