# The terminal charts on the demo recording: fft records and rows, spectrum, waterfall, phosphor,
# scope and levels against the real daemon, and the spectrum's in-place redraw in tmux.
corv_e2e(corv_charts_e2e ${CORV_E2E_DIR}/charts_e2e.py)
