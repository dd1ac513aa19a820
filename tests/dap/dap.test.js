// kestrel --dap driven through pipes by the protocol's own test client, as an editor drives it.
// Run by CTest (run.sh) with the path of the kestrel binary in KESTREL_BINARY.
'use strict';

const { test, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const kestrel = process.env.KESTREL_BINARY;
const root = path.resolve(__dirname, '..', '..');
const sourceDir = path.join(root, 'tests', 'fixtures', 'cod', 'source');
const mainCod = path.join(sourceDir, 'main.cod');
const mainAsm = path.join(sourceDir, 'main.asm');
const subInc = path.join(sourceDir, 'sub.inc');
const examples = path.join(root, 'examples');

// The client's requests have no time-out of their own: a silent adapter would hang the suite.
const limitMs = 10000;
function timed(promise, what) {
    let timer;
    const expiry = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer to ${what} within ${limitMs} ms`)), limitMs);
    });
    return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

let dc;
let messages;  // every message this test's adapter sent, in order
let adapterExited;

beforeEach(async () => {
    dc = new DebugClient(kestrel, '--dap', 'kestrel');
    // DebugClient spawns "runtime executable": here the binary with its one argument.
    dc.defaultTimeout = limitMs;
    await dc.start();
    // A test's own list: the last messages of the previous adapter may still be on their way.
    const seen = [];
    messages = seen;
    const dispatch = dc.dispatch.bind(dc);
    dc.dispatch = (body) => {
        seen.push(JSON.parse(body));
        dispatch(body);
    };
    adapterExited = false;
    dc._adapterProcess.on('exit', () => { adapterExited = true; });
});

afterEach(async () => {
    if (adapterExited) return dc.stopAdapter();
    await timed(dc.stop(), 'the end of the session').catch(() => {});
});

async function launch(args) {
    await timed(dc.initializeRequest({ adapterID: 'kestrel', linesStartAt1: true, columnsStartAt1: true }), 'initialize');
    const initialized = dc.waitForEvent('initialized', limitMs);
    await timed(dc.launchRequest(args), 'launch');
    await initialized;
}

// A request and the stopped event it leads to.
async function stopAfter(request, what) {
    const stopped = dc.waitForEvent('stopped', limitMs);
    await timed(request, what);
    return (await stopped).body;
}

async function topFrame() {
    const trace = await timed(dc.stackTraceRequest({ threadId: 1 }), 'stackTrace');
    return trace.body.stackFrames[0];
}

async function variablesOf(scopeName) {
    const scopes = await timed(dc.scopesRequest({ frameId: 0 }), 'scopes');
    const scope = scopes.body.scopes.find((s) => s.name === scopeName);
    assert.ok(scope, `a scope named ${scopeName}`);
    const vars = await timed(dc.variablesRequest({ variablesReference: scope.variablesReference }), 'variables');
    return { reference: scope.variablesReference, byName: Object.fromEntries(vars.body.variables.map((v) => [v.name, v.value])) };
}

// Launched on the three-file program, stopped at the entry.
async function launchAtEntry() {
    await launch({ program: mainCod, stopOnEntry: true });
    const entry = await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.equal(entry.reason, 'entry');
}

test('a breakpoint in the included file stops there, with the call in the stack', async () => {
    await launch({ program: mainCod });
    // Line 3 of sub.inc is the subroutine's first instruction; line 1 (a comment) and 2 (its label)
    // move there.
    const set = await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 1 }] }), 'setBreakpoints');
    assert.deepEqual(set.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 3]]);
    const stop = await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.equal(stop.reason, 'breakpoint');
    assert.deepEqual(stop.hitBreakpointIds, [set.body.breakpoints[0].id]);

    const trace = await timed(dc.stackTraceRequest({ threadId: 1 }), 'stackTrace');
    const frames = trace.body.stackFrames.map((f) => [f.name, f.source && f.source.path, f.line]);
    assert.deepEqual(frames, [
        ['sub_add_to_accumulator', subInc, 3],
        ['main_loop_with_a_long_label+2', mainAsm, 22],
    ]);
});

test('a breakpoint on the first instruction stops before it runs', async () => {
    await launch({ program: mainCod });
    await timed(dc.setBreakpointsRequest({ source: { path: mainAsm }, breakpoints: [{ line: 18 }] }), 'setBreakpoints');
    const stop = await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.equal(stop.reason, 'breakpoint');
    assert.equal((await variablesOf('Time')).byName.Cycles, '0');
});

test('breakpoints past the end of a file and in a file without code are unverified with a reason', async () => {
    await launchAtEntry();
    const past = await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 40 }] }), 'setBreakpoints');
    assert.deepEqual(past.body.breakpoints.map((b) => [b.verified, b.message]), [[false, 'no line with code at or after line 40']]);
    const other = await timed(dc.setBreakpointsRequest({ source: { path: '/tmp/other.asm' }, breakpoints: [{ line: 3 }] }), 'setBreakpoints');
    assert.deepEqual(other.body.breakpoints.map((b) => [b.verified, b.message]), [[false, 'no code of the program comes from other.asm']]);
});

test('variables by name, changed in the editor, and evaluated for a watch', async () => {
    await launch({ program: mainCod });
    await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 4 }] }), 'setBreakpoints');
    await stopAfter(dc.configurationDoneRequest(), 'configurationDone');

    const core = await variablesOf('Core');
    assert.equal(core.byName.W, '0x03');  // movf count, W
    assert.equal(core.byName.PC, '0x00B');
    const files = await variablesOf('File registers');
    assert.equal(files.byName.count, '0x03');
    assert.equal(files.byName.acc, '0x00');

    const set = await timed(dc.setVariableRequest({ variablesReference: files.reference, name: 'acc', value: '.20' }), 'setVariable');
    assert.equal(set.body.value, '0x14');
    const bad = await dc.setVariableRequest({ variablesReference: files.reference, name: 'acc', value: '100' }).catch((e) => e);
    assert.equal(bad.message, '100 is out of range (0 to FF)');
    const expression = await timed(dc.send('setExpression', { expression: 'W', value: '7' }), 'setExpression');
    assert.equal(expression.body.value, '0x07');

    // addwf acc, F: 0x14 + 7.
    await stopAfter(dc.nextRequest({ threadId: 1 }), 'next');
    const watch = await timed(dc.evaluateRequest({ expression: 'acc', context: 'watch' }), 'evaluate');
    assert.equal(watch.body.result, '0x1B');
    const sum = await timed(dc.evaluateRequest({ expression: '[acc]+1', context: 'watch' }), 'evaluate');
    assert.equal(sum.body.result, '0x1C (28)');

    const pins = await variablesOf('Pins');
    assert.equal(pins.byName.RB0, 'in, low');
    const status = await timed(dc.variablesRequest({ variablesReference: 7 }), 'variables');
    assert.deepEqual(status.body.variables.map((v) => v.name), ['IRP', 'RP1', 'RP0', 'TO', 'PD', 'Z', 'DC', 'C']);
});

test('next steps over the call, stepIn enters it, stepOut comes back after it', async () => {
    await launch({ program: mainCod });
    await timed(dc.setBreakpointsRequest({ source: { path: mainAsm }, breakpoints: [{ line: 22 }] }), 'setBreakpoints');
    await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.equal((await topFrame()).line, 22);

    const over = await stopAfter(dc.nextRequest({ threadId: 1 }), 'next');
    assert.equal(over.reason, 'step');
    let frame = await topFrame();
    assert.deepEqual([frame.source.path, frame.line], [mainAsm, 23]);
    assert.equal((await variablesOf('File registers')).byName.acc, '0x03');  // the subroutine ran

    // Round the loop to the call again: its pulse is a macro, whose lines are in its body.
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    const into = await stopAfter(dc.stepInRequest({ threadId: 1 }), 'stepIn');
    assert.equal(into.reason, 'step');
    frame = await topFrame();
    assert.deepEqual([frame.source.path, frame.line], [subInc, 3]);

    const out = await stopAfter(dc.stepOutRequest({ threadId: 1 }), 'stepOut');
    assert.equal(out.reason, 'step');
    frame = await topFrame();
    assert.deepEqual([frame.source.path, frame.line], [mainAsm, 23]);
    const outAgain = await dc.stepOutRequest({ threadId: 1 }).catch((e) => e);
    assert.equal(outAgain.message, 'Stack is empty');

    // decfsz count, F with count 2 left: no skip, on to the goto.
    const one = await stopAfter(dc.nextRequest({ threadId: 1, granularity: 'instruction' }), 'next');
    assert.equal(one.reason, 'step');
    assert.equal((await topFrame()).instructionPointerReference, '0x0006');
});

test('conditions, hit counts and log points decide at the breakpoint', async () => {
    await launch({ program: mainCod });
    // count runs 3, 2, 1 at each call.
    const set = await timed(dc.setBreakpointsRequest({
        source: { path: subInc },
        breakpoints: [{ line: 3, condition: '[count]^3' }, { line: 4, logMessage: 'count is {[count]}' }],
    }), 'setBreakpoints');
    const logged = [];
    dc.on('output', (e) => { if (e.body.output.startsWith('count is')) logged.push(e.body.output); });
    const stop = await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.deepEqual(stop.hitBreakpointIds, [set.body.breakpoints[0].id]);
    assert.equal((await variablesOf('File registers')).byName.count, '0x02');
    // The log point at line 4 printed once, for count 3, and stopped nowhere.
    assert.deepEqual(logged, ['count is 0x03\n']);

    await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 3, hitCondition: '2' }] }), 'setBreakpoints');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal((await variablesOf('File registers')).byName.count, '0x03');  // the second call of the next round
});

test('function and instruction breakpoints stop with their own reasons', async () => {
    await launchAtEntry();
    const fn = await timed(dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'sub_add_to_accumulator' }, { name: 'nowhere' }] }), 'setFunctionBreakpoints');
    assert.deepEqual(fn.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 3], [false, undefined]]);
    assert.equal(fn.body.breakpoints[1].message, 'no label nowhere');
    const stop = await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal(stop.reason, 'function breakpoint');

    await timed(dc.setFunctionBreakpointsRequest({ breakpoints: [] }), 'setFunctionBreakpoints');
    await timed(dc.send('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x0008' }] }), 'setInstructionBreakpoints');
    const at = await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal(at.reason, 'instruction breakpoint');
    assert.equal((await topFrame()).instructionPointerReference, '0x0008');
});

test('a data breakpoint stops before the write, and continue makes the write', async () => {
    await launchAtEntry();
    const info = await timed(dc.send('dataBreakpointInfo', { variablesReference: 3, name: 'acc' }), 'dataBreakpointInfo');
    assert.deepEqual([info.body.dataId, info.body.accessTypes], ['0x0D', ['read', 'write', 'readWrite']]);
    const notOne = await timed(dc.send('dataBreakpointInfo', { variablesReference: 1, name: 'W' }), 'dataBreakpointInfo');
    assert.equal(notOne.body.dataId, null);
    await timed(dc.send('setDataBreakpoints', { breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] }), 'setDataBreakpoints');

    const stop = await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal(stop.reason, 'data breakpoint');
    let frame = await topFrame();
    assert.deepEqual([frame.source.path, frame.line], [subInc, 4]);  // addwf acc, F, not yet done
    assert.equal((await variablesOf('File registers')).byName.acc, '0x00');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    frame = await topFrame();
    assert.deepEqual([frame.source.path, frame.line], [subInc, 4]);  // the next call's write
    assert.equal((await variablesOf('File registers')).byName.acc, '0x03');
});

test('a stack overflow stops as an exception with the stop text', async () => {
    await launch({ program: path.join(root, 'tests', 'fixtures', 'dap', 'recurse.cod') });
    const stop = await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.deepEqual([stop.reason, stop.text], ['exception', 'Stack Overflow']);
    const trace = await timed(dc.stackTraceRequest({ threadId: 1 }), 'stackTrace');
    assert.equal(trace.body.totalFrames, 9);  // the PC and the eight return addresses
});

test('breakpoints past the engine\'s room, or with arguments of the wrong kind, are refused', async () => {
    await launchAtEntry();
    const many = Array.from({ length: 21 }, (_, i) => ({ instructionReference: `0x${(0x100 + i).toString(16)}` }));
    const set = await timed(dc.send('setInstructionBreakpoints', { breakpoints: many }), 'setInstructionBreakpoints');
    const verified = set.body.breakpoints.filter((b) => b.verified).length;
    assert.equal(verified, 19);
    assert.deepEqual([...new Set(set.body.breakpoints.filter((b) => !b.verified).map((b) => b.message))],
        ['Kestrel holds at most 19 breakpoint addresses at once']);
    const wrong = await dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 'three' }] }).catch((e) => e);
    assert.equal(wrong.message, 'bad arguments: type must be number, but is string');
});

test('pause stops an endless run at once', async () => {
    await launch({ program: mainCod });
    const stopped = dc.waitForEvent('stopped', limitMs);
    await timed(dc.configurationDoneRequest(), 'configurationDone');
    await new Promise((resolve) => setTimeout(resolve, 200));
    await timed(dc.send('pause', { threadId: 1 }), 'pause');
    assert.equal((await stopped).body.reason, 'pause');
    const time = await variablesOf('Time');
    assert.ok(Number(time.byName.Cycles) > 1000, `cycles ${time.byName.Cycles}`);
});

test('the debug console runs Kestrel commands, and a run there is reported as a stop', async () => {
    await launchAtEntry();
    const calc = await timed(dc.evaluateRequest({ expression: 'calc 10+1', context: 'repl' }), 'evaluate');
    assert.match(calc.body.result, /^0011\b/);
    const stopped = dc.waitForEvent('stopped', limitMs);
    const run = await timed(dc.evaluateRequest({ expression: 'execute 3', context: 'repl' }), 'evaluate');
    assert.match(run.body.result, /Breakpoint: Instruction count/);
    assert.equal((await stopped).body.reason, 'step');
    assert.equal((await topFrame()).instructionPointerReference, '0x0003');
    const unknown = await timed(dc.evaluateRequest({ expression: 'frobnicate', context: 'repl' }), 'evaluate');
    assert.match(unknown.body.result, /command\?/);
    // A script started there runs its lines at once.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-dap-'));
    fs.writeFileSync(path.join(dir, 'set.kes'), 'r w 5a\n');
    await timed(dc.evaluateRequest({ expression: `input ${path.join(dir, 'set.kes')}`, context: 'repl' }), 'evaluate');
    assert.equal((await variablesOf('Core')).byName.W, '0x5A');
    fs.rmSync(dir, { recursive: true, force: true });
});

test('the program\'s serial text arrives as stdout output, the messages as console output', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-dap-'));
    const script = path.join(dir, 'uart.kes');
    fs.writeFileSync(script, 'softuart b1 9600 8n1\n');
    const stdout = [];
    dc.on('output', (e) => { if (e.body.category === 'stdout') stdout.push(e.body.output); });
    await launch({ program: path.join(examples, 'uart_hello.cod'), frequency: '4M', script });
    await timed(dc.setBreakpointsRequest({ source: { path: path.join(examples, 'uart_hello.asm') }, breakpoints: [{ line: 31 }] }), 'setBreakpoints');
    await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    assert.equal(stdout.join(''), 'Hello from the PIC16F84A!\r\n');
    const console = messages.filter((m) => m.event === 'output' && m.body.category === 'console').map((m) => m.body.output).join('');
    assert.equal(console, '>softuart b1 9600 8n1\n');
    assert.equal((await variablesOf('Time')).byName.Frequency, '4000000 Hz');
    fs.rmSync(dir, { recursive: true, force: true });
});

test('memory: program words, the register file and the EEPROM, read and written as bytes', async () => {
    await launchAtEntry();
    const read = async (memoryReference, offset, count) =>
        (await timed(dc.send('readMemory', { memoryReference, offset, count }), 'readMemory')).body;
    // movlw 3, movwf count: the words 3003 and 008C, low byte first.
    let body = await read('0x0000', 0, 4);
    assert.deepEqual([body.address, Buffer.from(body.data, 'base64').toString('hex')], ['0x0000', '0330' + '8c00']);
    body = await read('0x03FF', 0, 4);  // the last word, then nothing
    assert.deepEqual([Buffer.from(body.data, 'base64').length, body.unreadableBytes], [2, 2]);

    const files = await variablesOf('File registers');
    const count = (await timed(dc.variablesRequest({ variablesReference: files.reference }), 'variables')).body.variables[0];
    assert.deepEqual([count.name, count.memoryReference], ['count', 'reg:0x0C']);
    await timed(dc.send('writeMemory', { memoryReference: 'reg:0x0C', offset: 1, data: Buffer.from([0x42]).toString('base64') }), 'writeMemory');
    assert.equal((await variablesOf('File registers')).byName.acc, '0x42');

    await timed(dc.send('writeMemory', { memoryReference: 'eeprom:0x3E', data: Buffer.from([1, 2]).toString('base64') }), 'writeMemory');
    body = await read('eeprom:0x3E', 0, 2);
    assert.equal(Buffer.from(body.data, 'base64').toString('hex'), '0102');
    const past = await dc.send('writeMemory', { memoryReference: 'eeprom:0x3F', data: Buffer.from([1, 2, 3]).toString('base64') }).catch((e) => e);
    assert.equal(past.message, 'the write runs 2 bytes past the end of the memory');
    const partial = await timed(dc.send('writeMemory', { memoryReference: 'eeprom:0x3F', data: 'AQID', allowPartial: true }), 'writeMemory');
    assert.equal(partial.body.bytesWritten, 1);
    const nowhere = await dc.send('readMemory', { memoryReference: 'flash:0', count: 1 }).catch((e) => e);
    assert.equal(nowhere.message, 'no memory at flash:0');
});

test('disassemble gives the instructions with their labels and lines', async () => {
    await launchAtEntry();
    const dis = await timed(dc.send('disassemble', { memoryReference: '0x0000', instructionOffset: -1, instructionCount: 3 }), 'disassemble');
    assert.deepEqual(dis.body.instructions.map((i) => [i.address, i.instruction, i.symbol, i.line]), [
        ['0x0000', '', undefined, undefined],
        ['0x0000', 'MOVLW   03', 'start', 18],
        ['0x0001', 'MOVWF   count', undefined, 19],
    ]);
});

test('bad messages and requests in the wrong state are answered with errors and the session goes on', async () => {
    const early = await dc.nextRequest({ threadId: 1 }).catch((e) => e);
    assert.equal(early.message, 'no program is launched yet: send launch first');
    const process = dc._adapterProcess;
    const before = messages.length;
    process.stdin.write('Content-Length: 9\r\n\r\n{"seq": 1');
    process.stdin.write('Content-Type: text\r\n\r\n');
    process.stdin.write('Content-Length: 2\r\n\r\n[]');
    const unknown = await dc.send('frobnicate', {}).catch((e) => e);
    assert.equal(unknown.message, 'unknown request: frobnicate');
    const answers = messages.slice(before).filter((m) => m.request_seq === 0).map((m) => [m.success, m.message]);
    assert.deepEqual(answers, [
        [false, 'a message that is not JSON'],
        [false, 'a message without a Content-Length header'],
        [false, 'a message that is no request (it needs "type": "request" and a "command")'],
    ]);
    await launchAtEntry();
    const again = await dc.launchRequest({ program: mainCod }).catch((e) => e);
    assert.equal(again.message, 'a program is already launched');
    const missing = await dc.send('variables', { variablesReference: 99 }).catch((e) => e);
    assert.equal(missing.message, 'no variables under reference 99');
});

test('a launch without a program, or of a file that is not there, fails with the reason', async () => {
    await timed(dc.initializeRequest({ adapterID: 'kestrel' }), 'initialize');
    const none = await dc.launchRequest({}).catch((e) => e);
    assert.equal(none.message, 'launch needs "program": the HEX or COD file to run');
    const absent = await dc.launchRequest({ program: '/nonexistent/prog.hex' }).catch((e) => e);
    assert.match(absent.message, /^cannot open \/nonexistent\/prog\.hex/);
});

test('pause stops a run the debug console started', async () => {
    await launchAtEntry();
    const answer = timed(dc.evaluateRequest({ expression: 'go', context: 'repl' }), 'evaluate go');
    await new Promise((resolve) => setTimeout(resolve, 200));
    const stopped = dc.waitForEvent('stopped', limitMs);
    await timed(dc.send('pause', { threadId: 1 }), 'pause');
    assert.match((await answer).body.result, /Breakpoint: Keypress/);
    assert.equal((await stopped).body.reason, 'pause');
    // The latch is taken: the next run goes on until its breakpoint.
    await timed(dc.send('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x0008' }] }), 'setInstructionBreakpoints');
    const next = await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal(next.reason, 'instruction breakpoint');
});

test('disconnect during a run stops it and ends Kestrel with its exit status', async () => {
    await launch({ program: mainCod });
    await timed(dc.configurationDoneRequest(), 'configurationDone');
    const exit = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    await new Promise((resolve) => setTimeout(resolve, 100));
    await timed(dc.disconnectRequest({}), 'disconnect');
    assert.equal(await timed(exit, 'the end of the process'), 0);
    const events = messages.filter((m) => m.type === 'event' && m.event !== 'output').map((m) => m.event);
    assert.deepEqual(events, ['initialized', 'exited', 'terminated']);
});

test('disconnect ends Kestrel with its exit status after exited and terminated', async () => {
    await launchAtEntry();
    const exited = dc.waitForEvent('exited', limitMs);
    const terminated = dc.waitForEvent('terminated', limitMs);
    const exit = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    await timed(dc.disconnectRequest({}), 'disconnect');
    assert.equal((await exited).body.exitCode, 0);
    await terminated;
    assert.equal(await timed(exit, 'the end of the process'), 0);
});

async function where() {
    const frame = await topFrame();
    const files = (await variablesOf('File registers')).byName;
    return [path.basename(frame.source.path), frame.line, files.count, files.acc, (await variablesOf('Time')).byName.Cycles];
}

test('stepBack goes back a line over a call, or one instruction, and next goes on from there', async () => {
    await launchAtEntry();
    for (let i = 0; i < 5; ++i) await stopAfter(dc.nextRequest({ threadId: 1 }), 'next');
    const after = await where();
    assert.deepEqual(after, ['main.asm', 23, '0x03', '0x03', '10']);  // after the call

    // Back over the subroutine to the start of the call's line; then one instruction, into the macro.
    const back = await stopAfter(dc.send('stepBack', { threadId: 1 }), 'stepBack');
    assert.equal(back.reason, 'step');
    assert.deepEqual(await where(), ['main.asm', 22, '0x03', '0x00', '4']);
    await stopAfter(dc.send('stepBack', { threadId: 1, granularity: 'instruction' }), 'stepBack');
    assert.deepEqual(await where(), ['main.asm', 13, '0x03', '0x00', '3']);

    // Into the subroutine to its second line: back by line stays in it, with the call in the stack.
    for (let i = 0; i < 3; ++i) await stopAfter(dc.stepInRequest({ threadId: 1 }), 'stepIn');
    assert.deepEqual(await where(), ['sub.inc', 4, '0x03', '0x00', '7']);
    await stopAfter(dc.send('stepBack', { threadId: 1 }), 'stepBack');
    assert.deepEqual(await where(), ['sub.inc', 3, '0x03', '0x00', '6']);
    const trace = await timed(dc.stackTraceRequest({ threadId: 1 }), 'stackTrace');
    assert.deepEqual(trace.body.stackFrames.map((f) => [f.name, f.line]),
        [['sub_add_to_accumulator', 3], ['main_loop_with_a_long_label+2', 22]]);
    // Out of its first line: back to the call.
    await stopAfter(dc.send('stepBack', { threadId: 1 }), 'stepBack');
    assert.deepEqual(await where(), ['main.asm', 22, '0x03', '0x00', '4']);
    assert.equal((await timed(dc.stackTraceRequest({ threadId: 1 }), 'stackTrace')).body.totalFrames, 1);

    await stopAfter(dc.nextRequest({ threadId: 1 }), 'next');
    assert.deepEqual(await where(), after);
});

test('reverseContinue runs back to the last breakpoint whose condition held, then to the start', async () => {
    await launch({ program: mainCod });
    // count runs 3, 2, 1 at each call: the condition holds for 2 and 1.
    const set = await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 3, condition: '[count]^3' }] }), 'setBreakpoints');
    await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.deepEqual(await where(), ['sub.inc', 3, '0x01', '0x05', '28']);

    const hit = await stopAfter(dc.send('reverseContinue', { threadId: 1 }), 'reverseContinue');
    assert.deepEqual([hit.reason, hit.hitBreakpointIds, hit.description], ['breakpoint', [set.body.breakpoints[0].id], 'Memory (reverse)']);
    assert.deepEqual(await where(), ['sub.inc', 3, '0x02', '0x03', '17']);

    // The call with count 3 does not stop: back to where the program began.
    const oldest = await stopAfter(dc.send('reverseContinue', { threadId: 1 }), 'reverseContinue');
    assert.deepEqual([oldest.reason, oldest.description], ['entry', 'Oldest moment kept, the load (reverse)']);
    assert.equal((await topFrame()).line, 18);
    assert.equal((await variablesOf('Time')).byName.Cycles, '0');

    const stop = await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.equal(stop.reason, 'breakpoint');
    assert.deepEqual(await where(), ['sub.inc', 3, '0x02', '0x03', '17']);
});

test('reverseContinue stops before the data breakpoint\'s write, and continue makes it', async () => {
    await launchAtEntry();
    await timed(dc.send('setDataBreakpoints', { breakpoints: [{ dataId: '0x0D', accessType: 'write' }] }), 'setDataBreakpoints');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.deepEqual(await where(), ['sub.inc', 4, '0x02', '0x03', '18']);
    const back = await stopAfter(dc.send('reverseContinue', { threadId: 1 }), 'reverseContinue');
    assert.deepEqual([back.reason, back.description], ['data breakpoint', 'Register (reverse)']);
    assert.deepEqual(await where(), ['sub.inc', 4, '0x03', '0x00', '7']);
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.deepEqual(await where(), ['sub.inc', 4, '0x02', '0x03', '18']);
});

test('going back past the load, or with the history off, is refused with Kestrel\'s message', async () => {
    await launchAtEntry();
    const init = messages.find((m) => m.command === 'initialize');
    assert.equal(init.body.supportsStepBack, true);
    const refusals = [];
    const refused = async (command) => refusals.push((await dc.send(command, { threadId: 1 }).catch((e) => e)).message);
    await refused('stepBack');
    await refused('reverseContinue');
    await stopAfter(dc.nextRequest({ threadId: 1 }), 'next');
    await timed(dc.evaluateRequest({ expression: 'history off', context: 'repl' }), 'evaluate');
    await refused('stepBack');
    await refused('reverseContinue');
    assert.deepEqual(refusals, [
        'Cannot go back past the load: the history holds 0 instructions',
        'Cannot go back past the load',
        'History is off',
        'History is off',
    ]);
    assert.equal((await topFrame()).line, 19);
});

test('going back takes the hits of the moments undone off a hit count', async () => {
    await launch({ program: mainCod });
    // Every second call: the second of the first round, then the first of the second.
    await timed(dc.setBreakpointsRequest({ source: { path: subInc }, breakpoints: [{ line: 3, hitCondition: '% 2' }] }), 'setBreakpoints');
    await stopAfter(dc.configurationDoneRequest(), 'configurationDone');
    const second = await where();
    assert.deepEqual(second, ['sub.inc', 3, '0x02', '0x03', '17']);
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    const fourth = await where();
    assert.equal(fourth[2], '0x03');
    // The third hit does not stop: back to the second, and on to the fourth again.
    await stopAfter(dc.send('reverseContinue', { threadId: 1 }), 'reverseContinue');
    assert.deepEqual(await where(), second);
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.deepEqual(await where(), fourth);
    // One instruction before the fourth hit, which is then hit again.
    await stopAfter(dc.send('stepBack', { threadId: 1, granularity: 'instruction' }), 'stepBack');
    await stopAfter(dc.continueRequest({ threadId: 1 }), 'continue');
    assert.deepEqual(await where(), fourth);
});
