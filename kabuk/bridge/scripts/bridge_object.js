// The page's bridge object, window.__KABUK_INTERNALS__, shared by the other
// injected scripts: the callback registry, the metadata slot and the send
// operation. The bootstrap replaces the send operation in the main frame; in
// sub-frames it stays the placeholder below.
(function () {
  if (window.__KABUK_INTERNALS__) return;
  const callbacks = new Map();
  let nextId = 1;
  window.__KABUK_INTERNALS__ = {
    metadata: {},
    // Registers fn and returns the id the shell answers to; a `once`
    // callback is dropped after its first call.
    transformCallback(fn, once = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(Number(id));
    },
    // Called by the bootstrap for HTTP replies and by the shell for replies
    // over the message channel.
    runCallback(id, data) {
      const entry = callbacks.get(Number(id));
      if (!entry) {
        console.warn(`[kabuk] no callback registered under id ${id}`);
        return;
      }
      if (entry.once) callbacks.delete(Number(id));
      entry.fn(data);
    },
    postMessage() {
      throw new Error('The kabuk bridge is not available in this frame.');
    },
  };
})();
