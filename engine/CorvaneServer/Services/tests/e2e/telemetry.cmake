# Telemetry end to end: meters, squelch pairs, sub-audible tones, levels and activity of a keyed
# NFM fixture from the numpy modulator. Needs python3-numpy.
corvane_e2e(telemetry_e2e ${CORVANE_E2E_DIR}/telemetry_e2e.py)
