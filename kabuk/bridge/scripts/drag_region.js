// Turns a press of the left mouse button on an element marked with
// data-kabuk-drag-region (or inside one) into a window drag; the second press
// of a double click toggles maximisation. Presses on controls inside a region
// keep their own meaning.
(function () {
  const internals = window.__KABUK_INTERNALS__;
  if (!internals || internals.dragRegionInstalled) return;
  internals.dragRegionInstalled = true;
  const controls = 'a[href], button, input, select, textarea, [contenteditable]';
  window.addEventListener(
    'mousedown',
    (event) => {
      const target = event.target;
      if (event.button !== 0 || !target || typeof target.closest !== 'function') return;
      const region = target.closest('[data-kabuk-drag-region]');
      if (!region) return;
      const control = target.closest(controls);
      if (control && control !== region && region.contains(control)) return;
      const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
      const label = (internals.metadata.currentWindow || {}).label || 'main';
      internals.invoke(`plugin:window|${command}`, { label }).catch((e) => console.error(e));
    },
    true,
  );
})();
