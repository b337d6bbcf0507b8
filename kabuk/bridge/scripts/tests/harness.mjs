// Loads the page scripts into node:vm contexts that stand in for a page: a
// fake window with a recording fetch, both message channels and a console.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const scriptsDir = new URL('../', import.meta.url);
export const readScript = (name) => readFileSync(new URL(name, scriptsDir), 'utf8');

// A 20-character key of Z85 characters, with the ones a careless text
// substitution would mangle ("$&" is special in String.prototype.replace).
export const kFakeKey = 'Qkz.-:+=^!/*?<>$&@%#';
export const kChannelFetchCommand = 'plugin:__KABUK_CHANNEL__|fetch';

// A value as a JSON string, then as a JSON.parse call on a single-quoted
// literal with every backslash and single quote escaped.
export function jsonParseCall(value) {
  const json = JSON.stringify(value);
  return `JSON.parse('${json.replace(/[\\']/g, (c) => `\\${c}`)}')`;
}

// Renders the bootstrap template: each placeholder replaced in this order,
// every occurrence, by plain text substitution.
export function renderBootstrap({ osName = 'linux', key = kFakeKey, encoder = readScript('payload_encoder.js') } = {}) {
  const steps = [
    ['@RAW_PAYLOAD_ENCODER@', encoder],
    ['@JSON_OS_NAME@', jsonParseCall(osName)],
    ['@JSON_CHANNEL_FETCH_COMMAND@', jsonParseCall(kChannelFetchCommand)],
    ['@JSON_INVOKE_KEY@', jsonParseCall(key)],
  ];
  return steps.reduce((text, [placeholder, value]) => text.split(placeholder).join(value), readScript('bootstrap.js'));
}

// A fetch reply: status header, content type and body (text or bytes).
export function reply({ status = 'ok', type = 'application/json', body = 'null' } = {}) {
  const headers = new Map([['content-type', type]]);
  if (status !== null) headers.set('kabuk-response', status);
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : Uint8Array.from(body);
  const text = new TextDecoder().decode(bytes);
  return {
    headers: { get: (name) => headers.get(name.toLowerCase()) ?? null },
    json: async () => JSON.parse(text),
    text: async () => text,
    arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
  };
}

// A page: a vm context whose global is its `window`. `respond(request)`
// answers each fetch with a reply() or throws to make the request fail.
// Scripts: which of the page scripts to run, in injection order.
export function makePage({
  osName = 'linux',
  respond = () => reply(),
  scripts = ['bridge_object', 'bootstrap', 'core', 'drag_region', 'global_api', 'window_state_api'],
} = {}) {
  const page = { requests: [], channelMessages: [], warnings: [], errors: [], listeners: [] };
  const fakeConsole = {
    log() {},
    warn: (...args) => page.warnings.push(args.join(' ')),
    error: (...args) => page.errors.push(args.join(' ')),
  };
  const channel = { postMessage: (text) => page.channelMessages.push(text) };
  const context = vm.createContext({
    console: fakeConsole,
    fetch: async (url, init) => {
      page.requests.push({ url, ...init });
      return respond({ url, ...init });
    },
    addEventListener: (type, fn, capture) => page.listeners.push({ type, fn, capture }),
  });
  vm.runInContext('globalThis.window = globalThis;', context);
  if (osName === 'windows') context.chrome = { webview: channel };
  else context.webkit = { messageHandlers: { ipc: channel } };
  page.window = context;
  page.run = (source, name = 'page.js') => vm.runInContext(source, context, { filename: name });
  for (const script of scripts) {
    page.run(script === 'bootstrap' ? renderBootstrap({ osName }) : readScript(`${script}.js`), `${script}.js`);
  }
  page.internals = context.__KABUK_INTERNALS__;
  // The command key of a recorded request, decoded from the endpoint path.
  page.commandOf = (request) => decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
  return page;
}

// Lets pending promise reactions and timers run.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Values from the page's realm compared by their JSON form.
export const plain = (value) => JSON.parse(JSON.stringify(value));
