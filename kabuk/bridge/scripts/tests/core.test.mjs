import assert from 'node:assert/strict';
import test from 'node:test';
import { makePage, readScript } from './harness.mjs';

test('callback registry', () => {
  const page = makePage({ scripts: ['bridge_object'] });
  const { internals } = page;
  const calls = [];
  const once = internals.transformCallback((data) => calls.push(['once', data]), true);
  const kept = internals.transformCallback((data) => calls.push(['kept', data]));
  assert.notEqual(once, kept);
  internals.runCallback(once, 1);
  internals.runCallback(once, 2);
  internals.runCallback(kept, 3);
  internals.runCallback(kept, 4);
  internals.unregisterCallback(kept);
  internals.runCallback(kept, 5);
  assert.deepEqual(calls, [['once', 1], ['kept', 3], ['kept', 4]]);
  assert.equal(page.warnings.length, 2);
});

test('invoke', async (t) => {
  await t.test('drops both callbacks once answered', async () => {
    const page = makePage();
    await page.internals.invoke('plugin:window|close');
    const { headers } = page.requests[0];
    page.internals.runCallback(Number(headers['Kabuk-Error']), 'late');
    page.internals.runCallback(Number(headers['Kabuk-Callback']), 'again');
    assert.equal(page.warnings.length, 2);
  });
  await t.test('sends an empty object by default', async () => {
    const page = makePage();
    await page.internals.invoke('plugin:window|close');
    assert.equal(page.requests[0].body, '{}');
  });
  await t.test('rejects in a frame without the bootstrap', async () => {
    const page = makePage({ scripts: ['bridge_object', 'core'] });
    await assert.rejects(page.internals.invoke('plugin:window|close'), /not available in this frame/);
  });
  await t.test('rejects a payload that cannot be encoded', async () => {
    const page = makePage();
    const cyclic = {};
    cyclic.self = cyclic;
    await assert.rejects(page.internals.invoke('plugin:window|close', cyclic), { name: 'TypeError' });
    assert.equal(page.requests.length, 0);
  });
});

test('convertFileSrc', () => {
  const cases = [
    ['windows', ['C:\\Users\\a b\\x.png'], 'http://asset.localhost/C%3A%5CUsers%5Ca%20b%5Cx.png'],
    ['windows', ['/tmp/x', 'ipc'], 'http://ipc.localhost/%2Ftmp%2Fx'],
    ['linux', ['/tmp/a b#c.png'], 'asset://localhost/%2Ftmp%2Fa%20b%23c.png'],
    ['linux', ['plugin:window|close', 'ipc'], 'ipc://localhost/plugin%3Awindow%7Cclose'],
  ];
  for (const [osName, args, expected] of cases) {
    const page = makePage({ osName });
    assert.equal(page.internals.convertFileSrc(...args), expected);
    assert.equal(page.window.__KABUK__.core.convertFileSrc(...args), expected);
  }
});

test('channels, resources and plug-in listeners', async (t) => {
  await t.test('a channel travels as its id and receives messages', async () => {
    const page = makePage();
    const received = [];
    const channel = new page.internals.Channel((m) => received.push(m));
    await page.internals.invoke('plugin:webview|create_webview', { onEvent: channel });
    assert.equal(page.requests[0].body, `{"onEvent":"__CHANNEL__:${channel.id}"}`);
    page.internals.runCallback(channel.id, { n: 1 });
    page.internals.runCallback(channel.id, { n: 2 });
    assert.deepEqual(received.map((m) => m.n), [1, 2]);
  });
  await t.test('closing a resource', async () => {
    const page = makePage();
    await new page.internals.Resource(12).close();
    assert.equal(page.commandOf(page.requests[0]), 'plugin:resources|close');
    assert.equal(page.requests[0].body, '{"rid":12}');
  });
  await t.test('a plug-in listener registers and unregisters its channel', async () => {
    const page = makePage();
    const listener = await page.internals.addPluginListener('app', 'back', () => {});
    await listener.unregister();
    assert.deepEqual(page.requests.map(page.commandOf), ['plugin:app|register_listener', 'plugin:app|remove_listener']);
    const registered = JSON.parse(page.requests[0].body);
    const id = Number(registered.handler.split(':')[1]);
    assert.deepEqual(registered, { event: 'back', handler: `__CHANNEL__:${id}` });
    assert.deepEqual(JSON.parse(page.requests[1].body), { event: 'back', channelId: id });
  });
});

test('running the scripts again changes nothing', async () => {
  const page = makePage();
  const { internals } = page;
  const api = page.window.__KABUK__;
  for (const name of ['bridge_object', 'core', 'drag_region', 'global_api', 'window_state_api']) page.run(readScript(`${name}.js`));
  assert.equal(page.window.__KABUK_INTERNALS__, internals);
  assert.equal(page.window.__KABUK__, api);
  assert.equal(page.listeners.length, 1);
});
