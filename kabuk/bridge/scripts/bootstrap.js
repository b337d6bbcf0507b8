// Installs the bridge object's send operation. Injected into the main frame
// only: the invocation key lives in a constant of this function's scope and
// nowhere else, so sub-frames and the page's globals never see it.
(function () {
  const internals = window.__KABUK_INTERNALS__;
  const encodePayload = @RAW_PAYLOAD_ENCODER@;
  const osName = @JSON_OS_NAME@;
  const channelFetchCommand = @JSON_CHANNEL_FETCH_COMMAND@;
  const invokeKey = @JSON_INVOKE_KEY@;
  internals.osName = osName;

  // Both systems the shell runs on serve the custom protocol; where it is not
  // served, the channel-data fetch command goes over the message channel.
  const protocolServed = osName === 'windows' || osName === 'linux';
  // Set for good on the first failed request of this page.
  let httpFailed = false;

  // The address the file-source converter forms for the scheme "ipc".
  const endpoint = (cmd) =>
    osName === 'windows'
      ? `http://ipc.localhost/${encodeURIComponent(cmd)}`
      : `ipc://localhost/${encodeURIComponent(cmd)}`;

  function readBody(response) {
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer().then((buffer) => Array.from(new Uint8Array(buffer)));
  }

  function sendOverChannel({ cmd, callback, error, payload, options }) {
    try {
      const message = {
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: true },
        payload,
        invokeKey,
      };
      const text = encodePayload(message).data;
      if (osName === 'windows') window.chrome.webview.postMessage(text);
      else window.webkit.messageHandlers.ipc.postMessage(text);
    } catch (e) {
      internals.runCallback(error, String(e));
    }
  }

  internals.postMessage = function postMessage(message) {
    if (httpFailed || (!protocolServed && message.cmd === channelFetchCommand)) {
      sendOverChannel(message);
      return;
    }
    const { cmd, callback, error, payload } = message;
    const { contentType, data } = encodePayload(payload);
    const headers = {
      'Content-Type': contentType,
      'Kabuk-Callback': String(callback),
      'Kabuk-Error': String(error),
      'Kabuk-Invoke-Key': invokeKey,
    };
    new Promise((resolve) => resolve(fetch(endpoint(cmd), { method: 'POST', body: data, headers }))).then(
      (response) => {
        const ok = response.headers.get('Kabuk-Response') === 'ok';
        // The shell has answered: a body that cannot be read is this request's
        // error, never a reason to run the command a second time.
        readBody(response).then(
          (body) => internals.runCallback(ok ? callback : error, body),
          (e) => internals.runCallback(error, String(e)),
        );
      },
      (reason) => {
        if (!httpFailed) {
          httpFailed = true;
          console.warn(
            `[kabuk] the bridge request over the custom protocol failed (${reason}); ` +
              'using the message channel for the rest of this page',
          );
        }
        sendOverChannel(message);
      },
    );
  };
})();
