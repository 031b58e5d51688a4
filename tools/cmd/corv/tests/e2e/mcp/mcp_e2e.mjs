// corv mcp as the official MCP client SDKs see it: the legacy road (@modelcontextprotocol/sdk, the
// initialize handshake) and the 2026-07-28 road (@modelcontextprotocol/client, pinned and auto).
// The Python side starts the daemon and attaches the radio; this prints one JSON report on stdout:
// {"checks": [[ok, what], ...], "png": base64 or null, "snapshotText", "recording": job id or null,
// "directory": where it lies, "resource": the recording resource's text}.
//
//   node mcp_e2e.mjs   (reads CORV, CORV_ARGS (JSON list), CORV_ENV (JSON object), E2E_CWD, CTCSS_MHZ,
//                      READ_TOOLS (JSON list), BOOKMARKS_FILE (the CORVANE_BOOKMARKS of CORV_ENV) and
//                      APRS_DEVICE (a file radio playing APRS; empty: no watch) from the environment)

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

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

// A CHIRP export: one memory already kept by name and frequency, one new, one without a frequency.
const CHIRP = 'Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Comment\r\n' +
    '1,Rptr,146.940000,-,0.600000,Tone,100.0,88.5,023,NN,FM,5,,club\r\n' +
    '2,Simplex,146.520000,,0,,88.5,88.5,023,NN,FM,5,,\r\n' +
    '3,Blank,,,,,,,,,FM,5,,\r\n';

async function bookmarkTools(client) {
    const call = (name, args) => client.callTool({ name, arguments: args });
    const file = process.env.BOOKMARKS_FILE;
    const kept = await call('add_bookmark', { frequency: '146.94', name: 'Rptr' });
    check(!kept.isError && jsonOf(kept).hz === 146940000 && existsSync(file),
          `add_bookmark: ${JSON.stringify(kept).slice(0, 300)}`);
    const blank = await call('add_bookmark', { frequency: '  ', name: 'X' });
    check(blank.isError && textOf(blank)[0].startsWith('frequency is required'), 'add_bookmark with a blank frequency');
    writeFileSync(join(process.env.E2E_CWD, 'memories.csv'), CHIRP);
    const before = existsSync(file) ? readFileSync(file) : null;
    // A relative path is read from where corv mcp was started.
    const dry = await call('import_chirp', { path: 'memories.csv', dry_run: true });
    const would = dry.isError ? {} : jsonOf(dry);
    check(would.added?.length === 1 && would.updated?.length === 1 && would.skipped?.length === 1,
          `import_chirp dry run: ${JSON.stringify(dry).slice(0, 400)}`);
    check(before !== null && readFileSync(file).equals(before), 'the dry run leaves the bookmark file as it was');
    const real = await call('import_chirp', { path: 'memories.csv' });
    check(!real.isError && jsonOf(real).added.length === 1, `import_chirp: ${JSON.stringify(real).slice(0, 300)}`);
    const tagged = await call('list_bookmarks', { tag: 'memories' });
    check(!tagged.isError && jsonOf(tagged).map((b) => b.name).join() === 'Simplex,Rptr',
          `list_bookmarks memories: ${JSON.stringify(tagged).slice(0, 300)}`);
    const none = await call('list_bookmarks', { tag: 'nothing' });
    check(!none.isError && JSON.stringify(jsonOf(none)) === '[]', 'list_bookmarks of an unused tag is empty');
    const gone = await call('remove_bookmark', { bookmark: 'simplex' });
    check(!gone.isError && jsonOf(gone).name === 'Simplex', `remove_bookmark: ${JSON.stringify(gone).slice(0, 300)}`);
    const all = await call('list_bookmarks', {});
    check(!all.isError && jsonOf(all).length === 1, 'one bookmark left');
}

async function watchTool(client) {
    const shell = await client.callTool({ name: 'watch', arguments: { decoder: 'aprs', notify: 'shell:true' } });
    check(shell.isError && textOf(shell)[0].startsWith('the shell notifier is not available through this server'),
          `watch with a shell notifier: ${JSON.stringify(shell).slice(0, 300)}`);
    if (!process.env.APRS_DEVICE) {
        check(false, 'no APRS radio for the watch');
        return;
    }
    // The frequency given: the banner names the recipe's own only once the daemon has made the job's
    // channel, which may come after the answer.
    const w = await client.callTool({ name: 'watch', arguments: { decoder: 'aprs', frequency: '144.39',
                                                                  where: ['device_id=N0CALL-9'],
                                                                  notify: 'webhook:http://127.0.0.1:1/hook',
                                                                  device: process.env.APRS_DEVICE } },
                                    undefined, { timeout: 120000 });
    const prose = textOf(w)[0] || '';
    check(!w.isError && jsonOf(w).jobId && prose.startsWith('watching aprs on 144.390 MHz') &&
          prose.includes('filter: device_id = N0CALL-9') && prose.includes('notify: webhook to http://127.0.0.1:1/hook') &&
          prose.includes(', running until this server exits;'), `watch: ${JSON.stringify(w).slice(0, 500)}`);
    if (w.isError) {
        return;
    }
    const job = jsonOf(w);
    check(job.decode?.predicate && job.decode?.notify?.webhook === 'http://127.0.0.1:1/hook', 'the watch job carries its filter and notifier');
    const cancelled = await client.callTool({ name: 'cancel_job', arguments: { job: job.jobId } });
    check(!cancelled.isError && jsonOf(cancelled).state === 'CANCELLED', `cancel_job of the watch: ${JSON.stringify(cancelled).slice(0, 300)}`);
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
    await bookmarkTools(client);
    await watchTool(client);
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
