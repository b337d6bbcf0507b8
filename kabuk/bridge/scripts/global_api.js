// The page's global API object, window.__KABUK__. Each command group is a
// table of command names; one factory turns a table into functions named in
// camelCase that send "plugin:<group>|<command>" with the caller's arguments
// object. Commands that act on a window or web view get `label`, by default
// the current one's.
(function () {
  const internals = window.__KABUK_INTERNALS__;
  if (!internals || window.__KABUK__) return;
  // Looked up on every call so that mocks can swap it.
  const invoke = (cmd, args, options) => internals.invoke(cmd, args, options);
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  const windowLabel = () => (internals.metadata.currentWindow || {}).label || 'main';
  const webviewLabel = () => (internals.metadata.currentWebview || {}).label || windowLabel();
  const labelled = new WeakSet();

  // table: command names separated by blanks; defaultLabel: where the group's
  // commands target a window or web view; except: those that do not.
  function group(name, table, defaultLabel, except = '') {
    const untargeted = except.split(' ');
    const api = {};
    for (const command of table.trim().split(/\s+/)) {
      const key = `plugin:${name}|${command}`;
      if (defaultLabel && !untargeted.includes(command)) {
        api[camel(command)] = (args = {}, options) => invoke(key, { label: defaultLabel(), ...args }, options);
        labelled.add(api[camel(command)]);
      } else {
        api[camel(command)] = (args = {}, options) => invoke(key, args, options);
      }
    }
    return api;
  }

  const app = group(
    'app',
    `app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier name
     register_listener remove_data_store remove_listener set_app_theme set_dock_visibility
     supports_multiple_windows kabuk_version version`,
  );
  // {event, handler}: resolves to a listener with unregister().
  app.registerListener = ({ event, handler }) => internals.addPluginListener('app', event, handler);

  const event = group('event', 'emit emit_to listen unlisten');
  // {event, target, handler}: handler is called with each event; resolves to
  // a function that stops listening.
  event.listen = ({ handler, ...args }, options) => {
    const id = internals.transformCallback(handler);
    return invoke('plugin:event|listen', { ...args, handler: id }, options).then(
      (eventId) => () => {
        internals.unregisterCallback(id);
        return invoke('plugin:event|unlisten', { event: args.event, eventId });
      },
      (e) => {
        internals.unregisterCallback(id);
        throw e;
      },
    );
  };

  const image = group('image', 'from_bytes from_path new rgba size');
  const menu = group(
    'menu',
    `append create_default get insert is_checked is_enabled items new popup prepend remove remove_at
     set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu
     set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text`,
  );
  const path = group('path', 'basename dirname extname is_absolute join normalize resolve resolve_directory');
  const tray = group(
    'tray',
    `get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu
     set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible`,
  );
  const webview = group(
    'webview',
    `clear_all_browsing_data create_webview create_webview_window get_all_webviews reparent
     set_webview_auto_resize set_webview_background_color set_webview_focus set_webview_position
     set_webview_size set_webview_zoom webview_close webview_hide webview_position webview_show
     webview_size`,
    webviewLabel,
    'create_webview create_webview_window get_all_webviews',
  );
  const windowApi = group(
    'window',
    `activity_name available_monitors center close create current_monitor cursor_position destroy
     get_all_windows hide inner_position inner_size is_always_on_top is_closable is_decorated
     is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized
     is_resizable is_visible maximize minimize monitor_from_point outer_position outer_size
     primary_monitor request_user_attention scale_factor scene_identifier set_always_on_bottom
     set_always_on_top set_background_color set_badge_count set_badge_label set_closable
     set_content_protected set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible
     set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen set_icon
     set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable
     set_overlay_icon set_position set_progress_bar set_resizable set_shadow set_simple_fullscreen
     set_size set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style
     set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title
     toggle_maximize unmaximize unminimize`,
    windowLabel,
    'available_monitors create cursor_position get_all_windows monitor_from_point primary_monitor',
  );

  // The window and web-view functions that target one, bound to `label`.
  function webviewWindowFor(label) {
    const bound = {};
    for (const [name, fn] of Object.entries({ ...windowApi, ...webview })) {
      if (labelled.has(fn)) bound[name] = (args = {}, options) => fn({ ...args, label }, options);
    }
    return Object.assign(bound, { label });
  }

  // Logical and physical sizes and positions; physical pixels are whole.
  function pixelPair(a, b) {
    class Logical {
      constructor(first, second) {
        Object.assign(this, { type: 'Logical', [a]: first, [b]: second });
      }
      toPhysical(scaleFactor) {
        return new Physical(Math.round(this[a] * scaleFactor), Math.round(this[b] * scaleFactor));
      }
    }
    class Physical {
      constructor(first, second) {
        Object.assign(this, { type: 'Physical', [a]: first, [b]: second });
      }
      toLogical(scaleFactor) {
        return new Logical(this[a] / scaleFactor, this[b] / scaleFactor);
      }
    }
    return [Logical, Physical];
  }
  const [LogicalSize, PhysicalSize] = pixelPair('width', 'height');
  const [LogicalPosition, PhysicalPosition] = pixelPair('x', 'y');

  // Test helpers: answer invoke() from a handler, pretend to be another
  // window, and undo both.
  let saved = null;
  const save = () => (saved = saved || { invoke: internals.invoke, metadata: internals.metadata });
  const mocks = {
    mockIPC(handler) {
      save();
      internals.invoke = (cmd, args = {}, options) =>
        new Promise((resolve) => resolve(handler(cmd, args, options)));
    },
    mockWindows(current) {
      save();
      internals.metadata = {
        ...internals.metadata,
        currentWindow: { label: current },
        currentWebview: { windowLabel: current, label: current },
      };
    },
    clearMocks() {
      if (!saved) return;
      internals.invoke = saved.invoke;
      internals.metadata = saved.metadata;
      saved = null;
    },
  };

  window.__KABUK__ = {
    app,
    core: {
      invoke,
      transformCallback: (fn, once) => internals.transformCallback(fn, once),
      convertFileSrc: (filePath, protocol) => internals.convertFileSrc(filePath, protocol),
      Channel: internals.Channel,
      Resource: internals.Resource,
      addPluginListener: (plugin, name, handler) => internals.addPluginListener(plugin, name, handler),
      TO_IPC_KEY: internals.TO_IPC_KEY,
      isKabuk: () => Boolean(window.__KABUK_INTERNALS__),
    },
    dpi: { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition },
    event,
    image,
    menu,
    mocks,
    path,
    tray,
    webview,
    webviewWindow: {
      get: (label) => webviewWindowFor(label),
      getCurrent: () => webviewWindowFor(windowLabel()),
    },
    window: windowApi,
  };
})();
