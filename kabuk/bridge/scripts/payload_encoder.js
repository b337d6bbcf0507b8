(function encodePayload(payload) {
  // Turns a command's payload into a request body. Byte buffers, typed-array
  // views and arrays pass unchanged as raw bytes; anything else becomes JSON
  // in which maps are plain objects, byte arrays and buffers are arrays of
  // numbers, and an object with the to-bridge hook is replaced by the hook's
  // result. Types are told by their tags so that values from other frames
  // (other realms) are recognised too.
  const tag = (value) => Object.prototype.toString.call(value);
  if (tag(payload) === '[object ArrayBuffer]' || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: payload };
  }
  const convert = (value) => {
    if (value === null || typeof value !== 'object') return value;
    if (typeof value.__KABUK_TO_IPC_KEY__ === 'function') return convert(value.__KABUK_TO_IPC_KEY__());
    switch (tag(value)) {
      case '[object Map]':
        return Object.fromEntries(value);
      case '[object ArrayBuffer]':
        return Array.from(new Uint8Array(value));
      case '[object Uint8Array]':
        return Array.from(value);
      default:
        return value;
    }
  };
  return { contentType: 'application/json', data: JSON.stringify(payload, (_key, value) => convert(value)) };
})
