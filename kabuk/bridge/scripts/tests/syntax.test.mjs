// Every script parses as a script (node --check); the bootstrap template with
// each placeholder substituted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';
import { readScript, renderBootstrap } from './harness.mjs';

const files = ['bridge_object', 'core', 'drag_region', 'global_api', 'window_state_api'];

test('node --check accepts every script', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'kabuk-scripts-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const sources = Object.fromEntries(files.map((f) => [f, readScript(`${f}.js`)]));
  // The encoder alone is an expression; as a statement it must parse too.
  sources.payload_encoder = readScript('payload_encoder.js');
  sources.bootstrap_windows = renderBootstrap({ osName: 'windows' });
  sources.bootstrap_linux = renderBootstrap({ osName: 'linux' });
  for (const [name, source] of Object.entries(sources)) {
    const file = join(dir, `${name}.js`);
    writeFileSync(file, source);
    assert.doesNotThrow(() => execFileSync(process.execPath, ['--check', file], { stdio: 'pipe' }), name);
  }
});

test('bootstrap template holds each placeholder exactly once', () => {
  const template = readScript('bootstrap.js');
  for (const placeholder of ['@RAW_PAYLOAD_ENCODER@', '@JSON_OS_NAME@', '@JSON_CHANNEL_FETCH_COMMAND@', '@JSON_INVOKE_KEY@']) {
    assert.equal(template.split(placeholder).length - 1, 1, placeholder);
  }
});
