// corv mcp as the official MCP client SDKs see it: the legacy road (@modelcontextprotocol/sdk, the
// initialize handshake) and the 2026-07-28 road (@modelcontextprotocol/client, pinned and auto).
// The Python side starts the daemon and attaches the radio; this prints one JSON report on stdout:
// {"checks": [[ok, what], ...], "png": base64 or null, "snapshotText", "recording": job id or null,
// "directory": where it lies, "resource": the recording resource's text}.
//
//   node mcp_e2e.mjs   (reads CORV, CORV_ARGS (JSON list), CORV_ENV (JSON object), E2E_CWD, CTCSS_MHZ,
//                      READ_TOOLS (JSON list) from the environment)

import { Client as LegacyClient } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport as LegacyStdio } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

const checks = [];
const check = (ok, what) => checks.push([Boolean(ok), String(what)]);
const report = { checks, png: null, recording: null };

function serverParams() {
    return {
        command: process.env.CORV,
        args: JSON.parse(process.env.CORV_ARGS),
        // The transport passes only a short safe list otherwise; the daemon's socket lies under XDG.
        env: JSON.parse(process.env.CORV_ENV),
        cwd: process.env.E2E_CWD,
        stderr: 'pipe',
    };
}

// Every message the server sent, as the transport received it.
function tap(transport) {
    const seen = [];
    const original = transport.onmessage;
    transport.onmessage = (message, extra) => {
        seen.push(message);
        original?.(message, extra);
    };
    return seen;
}

const textOf = (result) => (result.content || []).filter((c) => c.type === 'text').map((c) => c.text);
const jsonOf = (result) => JSON.parse(textOf(result).at(-1));

async function rejects(promise, code, what) {
    try {
        await promise;
        check(false, `${what}: answered instead of rejecting`);
        return null;
    } catch (err) {
        check(err.code === code, `${what}: rejected with ${err.code} ${err.message}`);
        return err;
    }
}

async function legacyRoad() {
    const transport = new LegacyStdio(serverParams());
    const client = new LegacyClient({ name: 'corvane-e2e', version: '1' }, { capabilities: {} });
    await client.connect(transport);
    // First, while the capture the Python side made at the file's centre is fresh.
    const tune = await client.callTool({ name: 'tune', arguments: { frequency: process.env.CTCSS_MHZ } },
                                       undefined, { timeout: 240000 });
    check(!tune.isError && jsonOf(tune).sink === null, `tune: ${JSON.stringify(tune).slice(0, 300)}`);
    check(client.getServerVersion()?.name === 'corvane', `server name: ${JSON.stringify(client.getServerVersion())}`);
    check((client.getInstructions() || '').length > 0, 'instructions are given');

    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    const sorted = [...names].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1));
    check(JSON.stringify(names) === JSON.stringify(sorted), `tools in byte order: ${names}`);
    const readTools = new Set(JSON.parse(process.env.READ_TOOLS));
    for (const t of tools) {
        const read = t.annotations?.readOnlyHint === true;
        check(read === readTools.has(t.name), `readOnlyHint of ${t.name}: ${JSON.stringify(t.annotations)}`);
        if (read) {
            check(t.annotations.destructiveHint === false, `destructiveHint of the read tool ${t.name}`);
        }
    }
    const { resourceTemplates } = await client.listResourceTemplates();
    check(resourceTemplates.length === 3, `three resource templates: ${resourceTemplates.map((r) => r.uriTemplate)}`);

    const help = await client.callTool({ name: 'help', arguments: { topic: 'SQUELCH' } });
    check(!help.isError && jsonOf(help).name === 'squelch', `help SQUELCH: ${JSON.stringify(help).slice(0, 200)}`);
    const extra = await client.callTool({ name: 'get_state', arguments: { nope: 1 } });
    check(extra.isError && textOf(extra)[0].startsWith('validating "arguments": '), 'an extra argument is a tool error');
    await rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), -32602, 'an unknown tool');
    const missing = await rejects(client.readResource({ uri: 'corv://scans/nope' }), -32602, 'corv://scans/nope');
    check(missing && /Resource not found/.test(missing.message), `its message: ${missing && missing.message}`);

    // Overs of 2-5 s with 1-3 s between them: 15 s holds a whole one wherever the window starts.
    const summary = await client.callTool({ name: 'listen_summary',
                                            arguments: { target: jsonOf(tune).channel.channelId, duration_s: 15 } },
                                          undefined, { timeout: 120000 });
    const prose = textOf(summary)[0] || '';
    check(!summary.isError && /[1-9]\d* transmissions?/.test(prose) && /PL\s+100\.0 Hz/.test(prose),
          `listen_summary: ${prose}`);
    const snap = await client.callTool({ name: 'snapshot', arguments: {} }, undefined, { timeout: 120000 });
    const image = (snap.content || []).at(-1);
    check(!snap.isError && image?.type === 'image' && image.mimeType === 'image/png', 'snapshot ends with a PNG');
    report.png = image?.data ?? null;
    report.snapshotText = textOf(snap)[0] ?? '';

    const rec = await client.callTool({ name: 'record',
                                        arguments: { target: process.env.CTCSS_MHZ, duration_s: 3, gate: 'squelch', take_over: true } },
                                      undefined, { timeout: 120000 });
    check(!rec.isError && jsonOf(rec).jobId, `record 3 s gated: ${JSON.stringify(rec).slice(0, 300)}`);
    report.recording = rec.isError ? null : jsonOf(rec).jobId;
    if (report.recording) {
        const got = await client.callTool({ name: 'get_recording', arguments: { id: report.recording } });
        check(!got.isError, `get_recording: ${JSON.stringify(got).slice(0, 300)}`);
        report.directory = got.isError ? null : jsonOf(got).directory;
    }
    const stop = await client.callTool({ name: 'stop', arguments: {} });
    check(!stop.isError, `stop: ${JSON.stringify(stop).slice(0, 200)}`);
    await client.close();
}

async function modernRoad(mode, what) {
    const transport = new StdioClientTransport(serverParams());
    const client = new Client({ name: 'corvane-e2e', version: '1' }, { versionNegotiation: { mode } });
    await client.connect(transport);
    const seen = tap(transport);
    check(client.getNegotiatedProtocolVersion() === '2026-07-28',
          `${what}: negotiated ${client.getNegotiatedProtocolVersion()}`);
    const { tools } = await client.listTools();
    check(tools.length > 0, `${what}: tools listed`);
    const state = await client.callTool({ name: 'get_state', arguments: {} });
    check(!state.isError && Array.isArray(jsonOf(state).devices), `${what}: get_state`);
    const answer = seen.find((m) => m.result && m.result.content);
    check(answer && answer.result.resultType === 'complete', `${what}: resultType ${answer && answer.result.resultType}`);
    if (report.recording) {
        const uri = `corv://recordings/${report.recording}`;
        const read = await client.readResource({ uri });
        report.resource = read.contents?.[0]?.text ?? null;
        check(read.contents?.[0]?.uri === uri, `${what}: reads ${uri}`);
    }
    await client.close();
}

try {
    await legacyRoad();
    await modernRoad({ pin: '2026-07-28' }, 'pinned');
    await modernRoad('auto', 'auto');
} catch (err) {
    check(false, `the peer failed: ${err && err.stack}`);
}
process.stdout.write(JSON.stringify(report) + '\n');
