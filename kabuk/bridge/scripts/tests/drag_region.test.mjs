import assert from 'node:assert/strict';
import test from 'node:test';
import { makePage, settle } from './harness.mjs';

// A minimal element: tag, attributes, parent, and hasAttribute() as the DOM
// has it.
function element(tag, attrs = {}, parent = null) {
  return { tag, attrs, parent, hasAttribute: (name) => name in attrs };
}

const body = element('body');
const bar = element('div', { 'data-kabuk-drag-region': '' }, body);
const title = element('span', {}, bar);
const button = element('button', {}, bar);
const icon = element('svg', {}, button);
const plain = element('div', {}, body);
const dragButton = element('button', { 'data-kabuk-drag-region': '' }, plain);

const cases = [
  { name: 'single press on the region', target: bar, sends: 'plugin:window|start_dragging' },
  { name: 'second press of a double click', target: bar, detail: 2, sends: 'plugin:window|internal_toggle_maximize' },
  { name: 'press on a child of the region', target: title },
  { name: 'button inside the region', target: button },
  { name: 'child of a button inside the region', target: icon },
  { name: 'a control that is itself marked', target: dragButton, sends: 'plugin:window|start_dragging' },
  { name: 'right button', target: bar, button: 2 },
  { name: 'middle button', target: bar, button: 1 },
  { name: 'element without the attribute', target: plain },
  { name: 'a non-element target', target: {} },
];

test('drag region', async (t) => {
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = makePage();
      const [listener] = page.listeners;
      assert.equal(listener.type, 'mousedown');
      assert.equal(listener.capture, true);
      listener.fn({ button: c.button ?? 0, detail: c.detail ?? 1, target: c.target });
      await settle();
      assert.deepEqual(page.requests.map(page.commandOf), c.sends ? [c.sends] : []);
      if (c.sends) assert.deepEqual(JSON.parse(page.requests[0].body), { label: 'main' });
    });
  }
  await t.test('a refusal ends up on the console', async () => {
    const page = makePage({
      respond: () => ({
        headers: { get: (n) => ({ 'kabuk-response': 'error', 'content-type': 'application/json' })[n.toLowerCase()] },
        json: async () => 'Command plugin:window|internal_toggle_maximize not allowed by ACL',
      }),
    });
    page.listeners[0].fn({ button: 0, detail: 2, target: bar });
    await settle();
    assert.deepEqual(page.errors, ['Command plugin:window|internal_toggle_maximize not allowed by ACL']);
  });
});
