import assert from 'node:assert/strict';
import test from 'node:test';
import { makePage } from './harness.mjs';

test('window-state API', async (t) => {
  await t.test('does nothing without the global API object', () => {
    const page = makePage({ scripts: ['bridge_object', 'bootstrap', 'core', 'window_state_api'] });
    assert.equal(page.window.__KABUK__, undefined);
  });
  await t.test('flag values', () => {
    const { windowState } = makePage().window.__KABUK__;
    const flags = { SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 };
    assert.deepEqual({ ...windowState.StateFlags }, flags);
    for (const [name, value] of Object.entries(flags)) assert.equal(windowState[name], value);
  });
  await t.test('the three commands', async () => {
    const page = makePage();
    const { windowState } = page.window.__KABUK__;
    await windowState.restoreState('main', windowState.SIZE | windowState.POSITION);
    await windowState.saveWindowState(windowState.MAXIMIZED);
    await windowState.saveWindowState();
    await windowState.filename();
    assert.deepEqual(
      page.requests.map((r) => [page.commandOf(r), JSON.parse(r.body)]),
      [
        ['plugin:window-state|restore_state', { label: 'main', flags: 3 }],
        ['plugin:window-state|save_window_state', { flags: 4 }],
        ['plugin:window-state|save_window_state', { flags: 63 }],
        ['plugin:window-state|filename', {}],
      ],
    );
  });
});
