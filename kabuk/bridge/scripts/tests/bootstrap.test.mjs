import assert from 'node:assert/strict';
import test from 'node:test';
import { kChannelFetchCommand, kFakeKey, makePage, plain, renderBootstrap, reply, settle } from './harness.mjs';

const fail = () => {
  throw new TypeError('Failed to fetch');
};

test('rendered bootstrap', async (t) => {
  const rendered = renderBootstrap({ osName: 'windows' });
  await t.test('no placeholder remains', () => {
    assert.doesNotMatch(rendered, /@(RAW_PAYLOAD_ENCODER|JSON_OS_NAME|JSON_CHANNEL_FETCH_COMMAND|JSON_INVOKE_KEY)@/);
  });
  await t.test('the key stands once, unchanged, between the quotes of its JSON string', () => {
    assert.equal(kFakeKey.length, 20);
    assert.equal(rendered.split(kFakeKey).length - 1, 1);
    assert.ok(rendered.includes(`const invokeKey = JSON.parse('"${kFakeKey}"');`));
  });
  await t.test('values with a quote or a backslash survive the literal', () => {
    const page = makePage({ scripts: ['bridge_object'] });
    page.run(renderBootstrap({ osName: "it's \\ odd" }));
    assert.equal(page.internals.osName, "it's \\ odd");
  });
});

test('HTTP request', async (t) => {
  const endpoints = {
    linux: 'ipc://localhost/plugin%3Awindow%7Cclose',
    windows: 'http://ipc.localhost/plugin%3Awindow%7Cclose',
  };
  for (const [osName, url] of Object.entries(endpoints)) {
    await t.test(osName, async () => {
      const page = makePage({ osName });
      assert.equal(page.internals.osName, osName);
      await page.internals.invoke('plugin:window|close', { label: 'main' });
      assert.equal(page.requests.length, 1);
      const [request] = page.requests;
      assert.equal(request.url, url);
      assert.equal(request.method, 'POST');
      assert.equal(request.body, '{"label":"main"}');
      assert.deepEqual(Object.keys(request.headers).sort(), ['Content-Type', 'Kabuk-Callback', 'Kabuk-Error', 'Kabuk-Invoke-Key']);
      assert.equal(request.headers['Content-Type'], 'application/json');
      assert.equal(request.headers['Kabuk-Invoke-Key'], kFakeKey);
      assert.match(request.headers['Kabuk-Callback'], /^\d+$/);
      assert.match(request.headers['Kabuk-Error'], /^\d+$/);
      assert.notEqual(request.headers['Kabuk-Callback'], request.headers['Kabuk-Error']);
      assert.equal(page.channelMessages.length, 0);
    });
  }
  await t.test('raw bytes go as the body unchanged', async () => {
    const page = makePage();
    const bytes = new Uint8Array([1, 2, 3]);
    await page.internals.invoke('plugin:image|from_bytes', bytes);
    assert.equal(page.requests[0].headers['Content-Type'], 'application/octet-stream');
    assert.equal(page.requests[0].body, bytes);
  });
  await t.test('the channel-data fetch command goes over HTTP on both systems', async () => {
    for (const osName of ['linux', 'windows']) {
      const page = makePage({ osName });
      await page.internals.invoke(kChannelFetchCommand);
      assert.equal(page.requests.length, 1);
      assert.equal(page.commandOf(page.requests[0]), kChannelFetchCommand);
    }
  });
  await t.test('where the protocol is not served, only that command takes the message channel', async () => {
    const page = makePage({ osName: 'elsewhere' });
    page.internals.invoke(kChannelFetchCommand);
    await page.internals.invoke('plugin:window|hide');
    assert.deepEqual(page.requests.map(page.commandOf), ['plugin:window|hide']);
    assert.equal(page.channelMessages.length, 1);
    assert.equal(JSON.parse(page.channelMessages[0]).cmd, kChannelFetchCommand);
    assert.equal(page.warnings.length, 0);
  });
});

test('reply routing', async (t) => {
  const cases = [
    { name: 'ok JSON', reply: { body: '{"a":[1,2]}' }, resolves: { a: [1, 2] } },
    { name: 'ok JSON null', reply: {}, resolves: null },
    { name: 'ok JSON with charset', reply: { type: 'application/json; charset=utf-8', body: 'true' }, resolves: true },
    { name: 'ok text', reply: { type: 'text/plain', body: 'quensoly' }, resolves: 'quensoly' },
    { name: 'ok bytes', reply: { type: 'application/octet-stream', body: [0, 7, 255] }, resolves: [0, 7, 255] },
    { name: 'error JSON', reply: { status: 'error', body: '"Command plugin:window|set_title not allowed by ACL"' }, rejects: 'Command plugin:window|set_title not allowed by ACL' },
    { name: 'no status header', reply: { status: null, type: 'text/plain', body: 'missing Origin header' }, rejects: 'missing Origin header' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = makePage({ respond: () => reply(c.reply) });
      const outcome = page.internals.invoke('plugin:window|is_maximized').then(
        (value) => ({ value }),
        (reason) => ({ reason }),
      );
      const result = plain(await outcome);
      if ('resolves' in c) assert.deepEqual(result, { value: c.resolves });
      else assert.deepEqual(result, { reason: c.rejects });
      assert.equal(page.channelMessages.length, 0);
    });
  }
  await t.test('an unreadable body is an error of that request, not a resend', async () => {
    const page = makePage({ respond: () => reply({ body: '{not json' }) });
    await assert.rejects(page.internals.invoke('plugin:window|close'), (e) => typeof e === 'string' && e.includes('SyntaxError'));
    assert.equal(page.channelMessages.length, 0);
    await page.internals.invoke('plugin:window|close').catch(() => {});
    assert.equal(page.requests.length, 2);
  });
});

test('message channel fallback', async (t) => {
  for (const osName of ['linux', 'windows']) {
    await t.test(osName, async () => {
      const page = makePage({ osName, respond: fail });
      const first = page.internals.invoke('plugin:window|minimize', new Map([['label', 'main']]), { headers: { x: '1' } });
      await settle();
      assert.equal(page.requests.length, 1);
      assert.equal(page.warnings.length, 1);
      assert.match(page.warnings[0], /message channel/);
      assert.equal(page.channelMessages.length, 1);
      const message = JSON.parse(page.channelMessages[0]);
      assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', 'invokeKey']);
      assert.equal(message.cmd, 'plugin:window|minimize');
      assert.deepEqual(message.options, { headers: { x: '1' }, customProtocolIpcBlocked: true });
      assert.deepEqual(message.payload, { label: 'main' });
      assert.equal(message.invokeKey, kFakeKey);
      // The shell answers over the channel by running the callback.
      page.internals.runCallback(message.callback, null);
      assert.equal(await first, null);

      // From now on every request goes straight to the channel.
      const second = page.internals.invoke('plugin:window|hide', { bytes: new Uint8Array([5]) });
      assert.equal(page.requests.length, 1);
      assert.equal(page.channelMessages.length, 2);
      const next = JSON.parse(page.channelMessages[1]);
      assert.deepEqual(next.payload, { bytes: [5] });
      page.internals.runCallback(next.error, 'Command plugin:window|hide not allowed by ACL');
      await assert.rejects(second, (e) => e === 'Command plugin:window|hide not allowed by ACL');
      assert.equal(page.warnings.length, 1);
    });
  }
  await t.test('requests already in flight are all resent, with one warning', async () => {
    const page = makePage({ respond: fail });
    page.internals.invoke('plugin:window|close');
    page.internals.invoke('plugin:window|hide');
    await settle();
    assert.equal(page.requests.length, 2);
    assert.deepEqual(page.channelMessages.map((m) => JSON.parse(m).cmd), ['plugin:window|close', 'plugin:window|hide']);
    assert.equal(page.warnings.length, 1);
  });
  await t.test('a failing message channel rejects the call', async () => {
    const page = makePage({ respond: fail });
    delete page.window.webkit;
    await assert.rejects(page.internals.invoke('plugin:window|close'), (e) => typeof e === 'string' && e.includes('TypeError'));
  });
});

test('the invocation key stays in the bootstrap scope', async () => {
  const page = makePage();
  await page.internals.invoke('plugin:window|close');
  // Every value and function reachable from the page's globals.
  const seen = new Set();
  const found = [];
  const visit = (value, path, depth) => {
    if (typeof value === 'string') {
      if (value.includes(kFakeKey)) found.push(path);
      return;
    }
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value) || depth > 6) return;
    seen.add(value);
    if (typeof value === 'function' && Function.prototype.toString.call(value).includes(kFakeKey)) found.push(`${path} (source)`);
    for (const name of Reflect.ownKeys(value)) {
      const descriptor = Object.getOwnPropertyDescriptor(value, name);
      if (descriptor && 'value' in descriptor) visit(descriptor.value, `${path}.${String(name)}`, depth + 1);
    }
  };
  visit(page.window, 'window', 0);
  assert.deepEqual(found, []);
  assert.ok(seen.has(page.internals.postMessage));
  const source = Function.prototype.toString.call(page.internals.postMessage);
  assert.ok(source.includes("'Kabuk-Invoke-Key': invokeKey"));
  assert.ok(!source.includes(kFakeKey));
});
