import assert from 'node:assert/strict';
import test from 'node:test';
import { makePage, plain, settle } from './harness.mjs';

// The commands of each group as the permission manifests list them, and the
// ones the page API leaves out.
const groups = {
  app: {
    commands: `app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier
      name register_listener remove_data_store remove_listener set_app_theme set_dock_visibility
      supports_multiple_windows kabuk_version version`,
  },
  event: { commands: 'emit emit_to listen unlisten' },
  image: { commands: 'from_bytes from_path new rgba size' },
  menu: {
    commands: `append create_default get insert is_checked is_enabled items new popup prepend remove
      remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu
      set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text`,
  },
  path: { commands: 'basename dirname extname is_absolute join normalize resolve resolve_directory' },
  tray: {
    commands: `get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template
      set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible`,
  },
  webview: {
    commands: `clear_all_browsing_data create_webview create_webview_window get_all_webviews
      internal_toggle_devtools print reparent set_webview_auto_resize set_webview_background_color
      set_webview_focus set_webview_position set_webview_size set_webview_zoom webview_close
      webview_hide webview_position webview_show webview_size`,
    without: ['print', 'internal_toggle_devtools'],
    unlabelled: ['create_webview', 'create_webview_window', 'get_all_webviews'],
  },
  window: {
    commands: `activity_name available_monitors center close create current_monitor cursor_position
      destroy get_all_windows hide inner_position inner_size internal_toggle_maximize
      is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable
      is_maximized is_minimizable is_minimized is_resizable is_visible maximize minimize
      monitor_from_point outer_position outer_size primary_monitor request_user_attention
      scale_factor scene_identifier set_always_on_bottom set_always_on_top set_background_color
      set_badge_count set_badge_label set_closable set_content_protected set_cursor_grab
      set_cursor_icon set_cursor_position set_cursor_visible set_decorations set_effects set_enabled
      set_focus set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size
      set_maximizable set_min_size set_minimizable set_overlay_icon set_position set_progress_bar
      set_resizable set_shadow set_simple_fullscreen set_size set_size_constraints set_skip_taskbar
      set_theme set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging
      start_resize_dragging theme title toggle_maximize unmaximize unminimize`,
    without: ['internal_toggle_maximize'],
    unlabelled: ['available_monitors', 'create', 'cursor_position', 'get_all_windows', 'monitor_from_point', 'primary_monitor'],
  },
};
const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
const commandsOf = (g) => g.commands.trim().split(/\s+/);
// Commands whose page function has a shape of its own (a handler to register).
const special = new Set(['app|register_listener', 'event|listen']);

test('global API members', () => {
  const page = makePage();
  assert.deepEqual(Object.keys(page.window.__KABUK__).sort(), [
    'app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window', 'windowState',
  ]);
});

test('every command has a function that sends its key', async (t) => {
  for (const [name, g] of Object.entries(groups)) {
    await t.test(name, async () => {
      const window = makePage().window;
      const api = window.__KABUK__[name];
      const offered = commandsOf(g).filter((c) => !(g.without || []).includes(c));
      assert.deepEqual(Object.keys(api).sort(), offered.map(camel).sort());
      for (const left of g.without || []) assert.equal(api[camel(left)], undefined);
      for (const command of offered.filter((c) => !special.has(`${name}|${c}`))) {
        const page = makePage();
        page.window.__KABUK__.mocks.mockWindows('other');
        await page.window.__KABUK__[name][camel(command)]({ someValue: 1 });
        assert.deepEqual(page.requests.map(page.commandOf), [`plugin:${name}|${command}`]);
        const labelled = (name === 'window' || name === 'webview') && !g.unlabelled.includes(command);
        assert.deepEqual(JSON.parse(page.requests[0].body), labelled ? { label: 'other', someValue: 1 } : { someValue: 1 });
      }
    });
  }
});

test('labels', async (t) => {
  await t.test('"main" when the page knows no window', async () => {
    const page = makePage();
    await page.window.__KABUK__.window.minimize();
    assert.equal(page.requests[0].body, '{"label":"main"}');
  });
  await t.test('from the metadata, unless the caller names one', async () => {
    const page = makePage();
    page.internals.metadata.currentWindow = { label: 'tools' };
    await page.window.__KABUK__.window.setTitle({ value: 'x' });
    await page.window.__KABUK__.window.setTitle({ label: 'main', value: 'y' });
    assert.deepEqual(page.requests.map((r) => JSON.parse(r.body)), [{ label: 'tools', value: 'x' }, { label: 'main', value: 'y' }]);
  });
  await t.test('webviewWindow binds window and web-view functions to a label', async () => {
    const page = makePage();
    const ww = page.window.__KABUK__.webviewWindow.get('side');
    assert.equal(ww.label, 'side');
    assert.equal(ww.create, undefined);
    await ww.close();
    await ww.webviewHide({ label: 'ignored' });
    assert.deepEqual(page.requests.map(page.commandOf), ['plugin:window|close', 'plugin:webview|webview_hide']);
    assert.deepEqual(page.requests.map((r) => JSON.parse(r.body).label), ['side', 'side']);
    assert.equal(page.window.__KABUK__.webviewWindow.getCurrent().label, 'main');
  });
});

test('event listeners', async () => {
  const page = makePage({
    respond: (request) => ({
      headers: { get: (n) => ({ 'kabuk-response': 'ok', 'content-type': 'application/json' })[n.toLowerCase()] },
      json: async () => (page.commandOf(request) === 'plugin:event|listen' ? 41 : null),
    }),
  });
  const seen = [];
  const unlisten = await page.window.__KABUK__.event.listen({ event: 'ping', handler: (e) => seen.push(e) });
  const { handler } = JSON.parse(page.requests[0].body);
  page.internals.runCallback(handler, { payload: 1 });
  await unlisten();
  page.internals.runCallback(handler, { payload: 2 });
  assert.deepEqual(plain(seen), [{ payload: 1 }]);
  assert.deepEqual(JSON.parse(page.requests[1].body), { event: 'ping', eventId: 41 });
  assert.equal(page.commandOf(page.requests[1]), 'plugin:event|unlisten');

  await page.window.__KABUK__.app.registerListener({ event: 'resumed', handler: () => {} });
  assert.equal(page.commandOf(page.requests[2]), 'plugin:app|register_listener');
  assert.match(JSON.parse(page.requests[2].body).handler, /^__CHANNEL__:\d+$/);
});

test('core', async () => {
  const page = makePage();
  const { core } = page.window.__KABUK__;
  assert.equal(core.isKabuk(), true);
  assert.equal(core.TO_IPC_KEY, '__KABUK_TO_IPC_KEY__');
  assert.equal(await core.invoke('plugin:window|close', { label: 'main' }), null);
  const id = core.transformCallback(() => {}, true);
  assert.equal(typeof id, 'number');
  assert.equal(typeof new core.Channel().id, 'number');
  assert.equal(new core.Resource(3).rid, 3);
});

test('dpi', () => {
  const { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition } = makePage().window.__KABUK__.dpi;
  assert.deepEqual(plain(new LogicalSize(1280, 820).toPhysical(1.5)), { type: 'Physical', width: 1920, height: 1230 });
  assert.deepEqual(plain(new LogicalSize(901, 601).toPhysical(1.5)), { type: 'Physical', width: 1352, height: 902 });
  assert.deepEqual(plain(new PhysicalSize(1920, 1230).toLogical(1.5)), { type: 'Logical', width: 1280, height: 820 });
  assert.deepEqual(plain(new LogicalPosition(-10, 20).toPhysical(2)), { type: 'Physical', x: -20, y: 40 });
  assert.deepEqual(plain(new PhysicalPosition(-20, 40).toLogical(2)), { type: 'Logical', x: -10, y: 20 });
  assert.ok(new LogicalSize(1, 1).toPhysical(1) instanceof PhysicalSize);
});

test('mocks', async () => {
  const page = makePage();
  const api = page.window.__KABUK__;
  const calls = [];
  api.mocks.mockIPC((cmd, args) => {
    calls.push([cmd, args]);
    return cmd === 'plugin:window|is_maximized';
  });
  api.mocks.mockWindows('tools');
  assert.equal(await api.window.isMaximized(), true);
  assert.equal(await api.core.invoke('plugin:app|name'), false);
  assert.deepEqual(plain(calls), [['plugin:window|is_maximized', { label: 'tools' }], ['plugin:app|name', {}]]);
  assert.equal(page.requests.length, 0);
  api.mocks.clearMocks();
  await api.window.isMaximized();
  assert.equal(page.requests.length, 1);
  assert.equal(page.requests[0].body, '{"label":"main"}');
  await settle();
});
