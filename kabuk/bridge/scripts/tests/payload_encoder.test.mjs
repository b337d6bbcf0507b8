import assert from 'node:assert/strict';
import test from 'node:test';
import vm from 'node:vm';
import { readScript } from './harness.mjs';

// Each case: a payload written as a JS expression, and either the JSON text
// it must become or `raw` when it must pass unchanged as raw bytes.
const cases = [
  { name: 'plain object', source: '({ label: "main", n: 1, nested: { list: [1, "a"] } })', json: '{"label":"main","n":1,"nested":{"list":[1,"a"]}}' },
  { name: 'map becomes an object', source: 'new Map([["a", 1], ["b", new Map([["c", 2]])]])', json: '{"a":1,"b":{"c":2}}' },
  { name: 'map inside an object', source: '({ m: new Map([[1, true]]) })', json: '{"m":{"1":true}}' },
  { name: 'bytes become numbers', source: '({ bytes: new Uint8Array([1, 2, 255]), buffer: new Uint8Array([3, 4]).buffer })', json: '{"bytes":[1,2,255],"buffer":[3,4]}' },
  { name: 'conversion hook', source: '({ x: { __KABUK_TO_IPC_KEY__: () => "__CHANNEL__:7" }, y: 1 })', json: '{"x":"__CHANNEL__:7","y":1}' },
  { name: 'hook result is converted too', source: '({ x: { __KABUK_TO_IPC_KEY__: () => new Map([["k", new Uint8Array([9])]]) } })', json: '{"x":{"k":[9]}}' },
  { name: 'top-level hook', source: '({ __KABUK_TO_IPC_KEY__: () => ({ rid: 4 }) })', json: '{"rid":4}' },
  { name: 'null', source: 'null', json: 'null' },
  { name: 'string', source: '"text"', json: '"text"' },
  { name: 'array buffer', source: 'new Uint8Array([1, 2]).buffer', raw: true },
  { name: 'byte array', source: 'new Uint8Array([1, 2])', raw: true },
  { name: 'other typed array', source: 'new Float32Array([1.5])', raw: true },
  { name: 'data view', source: 'new DataView(new ArrayBuffer(2))', raw: true },
  { name: 'array', source: '[1, 2, 3]', raw: true },
];

// The values come from the encoder's own realm and from another one (a
// value handed over by another frame).
for (const realm of ['same realm', 'other realm']) {
  test(`payload encoder: ${realm}`, async (t) => {
    const context = vm.createContext({});
    const encode = vm.runInContext(readScript('payload_encoder.js'), context);
    const valueContext = realm === 'same realm' ? context : vm.createContext({});
    for (const c of cases) {
      await t.test(c.name, () => {
        const payload = vm.runInContext(c.source, valueContext);
        const { contentType, data } = encode(payload);
        if (c.raw) {
          assert.equal(contentType, 'application/octet-stream');
          assert.equal(data, payload);
        } else {
          assert.equal(contentType, 'application/json');
          assert.equal(data, c.json);
        }
      });
    }
  });
}

test('payload encoder file is one function expression', () => {
  const source = readScript('payload_encoder.js').trim();
  assert.ok(source.startsWith('(function'));
  // Usable verbatim where an expression goes.
  const encode = vm.runInNewContext(`const f = ${source};\nf`);
  assert.equal(typeof encode, 'function');
});
