# The bulk streams end to end: IQ byte for byte, audio through sox, multimon-ng and atest, spectra
# against numpy, and the stream rules. Needs python3-numpy, sox, multimon-ng and direwolf.
corvane_e2e(bulk_streams_e2e ${CORVANE_E2E_DIR}/bulk_e2e.py)
