// The window-state plug-in's page API, window.__KABUK__.windowState. Added
// only where the shell's global API object exists.
(function () {
  const api = window.__KABUK__;
  if (!api || api.windowState) return;
  const StateFlags = Object.freeze({
    SIZE: 1,
    POSITION: 2,
    MAXIMIZED: 4,
    VISIBLE: 8,
    DECORATIONS: 16,
    FULLSCREEN: 32,
    ALL: 63,
  });
  const invoke = (command, args) => api.core.invoke(`plugin:window-state|${command}`, args);
  api.windowState = {
    ...StateFlags,
    StateFlags,
    restoreState: (label, flags = StateFlags.ALL) => invoke('restore_state', { label, flags }),
    saveWindowState: (flags = StateFlags.ALL) => invoke('save_window_state', { flags }),
    filename: () => invoke('filename'),
  };
})();
