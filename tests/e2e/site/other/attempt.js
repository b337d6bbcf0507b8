// Tries one granted command on both channels of the bridge with the key it
// was given, and reports what came back (or that nothing did).
var attemptSource = "var attemptSource = " + JSON.stringify("") + ";\n" + String(function attempt(kind, key) {
  const report = {kind, origin: self.origin, hasOwnSend: typeof (window.__KABUK_INTERNALS__ || {}).postMessage};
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
  return Promise.race([http, timeout]).then((h) => Object.assign(report, {http: h}));
});
eval(attemptSource);
