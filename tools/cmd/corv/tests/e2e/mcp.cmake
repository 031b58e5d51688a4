# corv mcp against the daemon on the demo recording, as an MCP client on its pipes would drive it.
corv_e2e(corv_mcp_e2e ${CORV_E2E_DIR}/mcp_e2e.py)
# The SDK peers' roads (a listen, a snapshot and a recording each) come on top of the raw-line checks.
set_tests_properties(corv_mcp_e2e PROPERTIES TIMEOUT 900)
# The decoder tools run the staged APRS decoder.
set_property(TEST corv_mcp_e2e APPEND PROPERTY ENVIRONMENT
    "CORVANE_DECODERS=${CORVANE_STAGE_DIR}/libexec/corvane/decoders")
