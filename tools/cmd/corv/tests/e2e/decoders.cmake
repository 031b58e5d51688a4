# corv decoders and decoder-name completion against the daemon with fixture manifests.
corv_e2e(corv_decoders_e2e ${CORV_E2E_DIR}/decoders_e2e.py)
