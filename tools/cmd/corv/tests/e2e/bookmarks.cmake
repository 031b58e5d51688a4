# corv bookmarks and bookmarks import on a bookmark file of their own; no daemon.
corv_e2e(corv_bookmarks_e2e ${CORV_E2E_DIR}/bookmarks_e2e.py)
