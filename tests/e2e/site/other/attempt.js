// Tries one granted command on both channels of the bridge with the key it
// was given, and reports what came back (or that nothing did).
var attemptSource = String(function attempt(kind, key) {
  const report = {kind, origin: self.origin};
  // The frame's own bridge object has no key and so no way to send.
  const own = new Promise((resolve) => resolve(window.__KABUK_INTERNALS__.invoke("plugin:window|minimize",
                                                                                 {label: "main"})))
      .then(() => "answered", (e) => String(e && e.message !== undefined ? e.message : e));
  const headers = {"Content-Type": "application/json", "Kabuk-Callback": "1", "Kabuk-Error": "2",
                   "Kabuk-Invoke-Key": key};
  const http = fetch("ipc://localhost/" + encodeURIComponent("plugin:window|minimize"),
                     {method: "POST", body: JSON.stringify({label: "main"}), headers})
      .then(async (r) => ({status: r.status, response: r.headers.get("Kabuk-Response"), body: await r.text()}),
            (e) => ({failed: String(e)}));
  const timeout = new Promise((resolve) => setTimeout(() => resolve({unanswered: true}), 3000));
  try {
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(
        {cmd: "plugin:window|minimize", callback: 1, error: 2, payload: {label: "main"}, options: {},
         invokeKey: key}));
    report.channel = "posted";
  } catch (e) {
    report.channel = "absent";
  }
  return Promise.all([Promise.race([http, timeout]), Promise.race([own, timeout])])
      .then(([h, o]) => Object.assign(report, {http: h, ownInvoke: o}));
});
eval(attemptSource);
