// The bridge's invoke operation, the file-source converter and the helpers
// the global API builds on: channels, shell-side resources and plug-in
// listeners.
(function () {
  const internals = window.__KABUK_INTERNALS__;
  if (!internals || internals.invoke) return;
  // An object with a method under this name is replaced by the method's
  // result when a payload is encoded.
  const TO_IPC_KEY = '__KABUK_TO_IPC_KEY__';

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const settle = (fn) => (value) => {
        internals.unregisterCallback(callback);
        internals.unregisterCallback(error);
        fn(value);
      };
      const callback = internals.transformCallback(settle(resolve), true);
      const error = internals.transformCallback(settle(reject), true);
      try {
        internals.postMessage({ cmd, callback, error, payload: args, options });
      } catch (e) {
        settle(reject)(e);
      }
    });
  }

  function convertFileSrc(path, protocol = 'asset') {
    const encoded = encodeURIComponent(path);
    return internals.osName === 'windows'
      ? `http://${protocol}.localhost/${encoded}`
      : `${protocol}://localhost/${encoded}`;
  }

  // Messages the shell sends to a channel arrive at onmessage.
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.id = internals.transformCallback((message) => this.onmessage(message));
    }
    [TO_IPC_KEY]() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  // A shell-side object known to the page by its resource id.
  class Resource {
    constructor(rid) {
      this.rid = rid;
    }
    close() {
      return internals.invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  // Registers handler for a plug-in's event; resolves to a listener whose
  // unregister() removes it again.
  function addPluginListener(plugin, event, handler) {
    const channel = new Channel(handler);
    return internals.invoke(`plugin:${plugin}|register_listener`, { event, handler: channel }).then(() => ({
      unregister: () => internals.invoke(`plugin:${plugin}|remove_listener`, { event, channelId: channel.id }),
    }));
  }

  Object.assign(internals, { invoke, convertFileSrc, TO_IPC_KEY, Channel, Resource, addPluginListener });
})();
