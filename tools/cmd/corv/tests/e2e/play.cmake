# corv play: IQ files against corvaned, recordings named by id against a fake daemon.
corv_e2e(corv_play_e2e ${CORV_E2E_DIR}/play_e2e.py)
corv_e2e(corv_play_fake_e2e ${CORV_E2E_DIR}/play_fake_e2e.py)
