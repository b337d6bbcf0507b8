// Turns a press of the left mouse button on an element that itself carries
// data-kabuk-drag-region into a window drag; the second press of a double
// click toggles maximisation. A press on anything inside such an element
// (a title, a button, an icon in a button) keeps its own meaning: only what
// the page marked starts a drag.
(function () {
  const internals = window.__KABUK_INTERNALS__;
  if (!internals || internals.dragRegionInstalled) return;
  internals.dragRegionInstalled = true;
  window.addEventListener(
    'mousedown',
    (event) => {
      const target = event.target;
      if (event.button !== 0 || !target || typeof target.hasAttribute !== 'function') return;
      if (!target.hasAttribute('data-kabuk-drag-region')) return;
      const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
      const label = (internals.metadata.currentWindow || {}).label || 'main';
      internals.invoke(`plugin:window|${command}`, { label }).catch((e) => console.error(e));
    },
    true,
  );
})();
