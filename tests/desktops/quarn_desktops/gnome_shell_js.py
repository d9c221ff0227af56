"""The JavaScript the GNOME lane runs in the shell (org.gnome.Shell.Eval, in unsafe mode): what
the shell shows and manages, read from its own objects, and a person's input through the shell's
own virtual pointer. Each is a template for `%` where it takes a value."""

# Reads the app's windows as the shell manages them: shown means on its workspace, not minimised
# and not under the overview; a hidden GTK window is unmapped and so not managed at all.
WINDOWS_JS = """global.get_window_actors().map(a => a.meta_window)
  .filter(w => w.get_pid() === %d)
  .map(w => ({shown: w.showing_on_its_workspace() && !w.minimized && !Main.overview.visible,
              focused: w.has_focus()}))"""
DELETE_JS = """(() => { const found = global.get_window_actors().map(a => a.meta_window)
  .filter(w => w.get_pid() === %d);
  found.forEach(w => w.delete(global.get_current_time())); return found.length; })()"""
# GNOME 46 and later name the body `body` (GNOME 43: `bannerBodyText`).
NOTICES_JS = """Main.messageTray.getSources().flatMap(s => s.notifications)
  .map(n => ({summary: n.title, body: n.body ?? n.bannerBodyText,
              actions: n.actions.map(a => a.label)}))"""
# The banner on screen: its place, and its buttons once expanded as the pointer's hover does.
BANNER_BOX_JS = """(() => {
  const banner = Main.messageTray._banner;
  return banner && banner.is_mapped()
    ? [...banner.get_transformed_position(), ...banner.get_transformed_size()].map(Math.round)
    : null;
})()"""
BANNER_PRESS_JS = """(() => {
  const banner = Main.messageTray._banner;
  if (!banner || !banner.is_mapped()) throw new Error('no banner on screen');
  Main.messageTray._expandBanner(false);
  const actors = [banner];
  const named = [];
  while (actors.length) {
    const actor = actors.shift();
    if (actor instanceof imports.gi.St.Button && actor.is_mapped() && actor.label === %s)
      named.push(actor);
    actors.push(...actor.get_children());
  }
  if (named.length !== 1) throw new Error(`${named.length} buttons so named on the banner`);
  named[0].emit('clicked', 1);
  return true;
})()"""
# The extension's icons in the top bar: their place on the screen.
INDICATORS_JS = """Object.entries(Main.panel.statusArea)
  .filter(([key, actor]) => key.startsWith('appindicator-') && actor.is_mapped())
  .map(([key, actor]) => [...actor.get_transformed_position(),
                          ...actor.get_transformed_size()].map(Math.round))"""


# The extension's menu for the one icon, as the top bar shows it when the icon is clicked.
INDICATOR_MENU_JS = """(() => {
  const found = Object.entries(Main.panel.statusArea)
    .filter(([key, actor]) => key.startsWith('appindicator-') && actor.is_mapped());
  if (found.length !== 1) throw new Error(`${found.length} icons of the extension`);
  const icon = found[0][1];
  const items = icon.menu._getMenuItems().filter(item => item.visible && item.label);
  const centre = actor => {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return [Math.round(x + width / 2), Math.round(y + height / 2)];
  };
  %s
})()"""
MENU_LABELS = "return items.map(item => [item.label.text, item.reactive]);"
MENU_ICON = "return {open: icon.menu.isOpen, centre: centre(icon)};"
# The entry's centre once the menu has opened fully (no longer easing in), and whether the
# pointer is over it.
MENU_ENTRY = """const named = items.filter(item => item.label.text === %s);
  if (named.length !== 1) throw new Error(`${named.length} menu entries so named`);
  const box = icon.menu.actor;
  const settled = icon.menu.isOpen && box.opacity === 255 && box.translation_x === 0
    && box.translation_y === 0 && named[0].is_mapped();
  return settled ? {centre: centre(named[0]), hover: named[0].hover} : null;"""
# Whether a menu of the extension's icons is open (none is, once the icon is gone).
ANY_MENU_OPEN_JS = """Object.entries(Main.panel.statusArea)
  .some(([key, actor]) => key.startsWith('appindicator-') && actor.menu.isOpen)"""
# The shell's own virtual pointer, made once: its input goes the way a mouse's does.
POINTER_JS = """(() => {
  const { Clutter, GLib } = imports.gi;
  if (!global.quarnLanePointer)
    global.quarnLanePointer = Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  const pointer = global.quarnLanePointer;
  %s
  return true;
})()"""
POINTER_MOVE = "pointer.notify_absolute_motion(GLib.get_monotonic_time(), %d, %d);"
POINTER_PRESS_RELEASE = """pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                        Clutter.ButtonState.PRESSED);
  pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                        Clutter.ButtonState.RELEASED);"""
# Keys of the shell's own virtual keyboard, pressed in order and released in reverse (by their
# names: ["Alt_L", "F4"]).
KEYS_JS = """(() => {
  const { Clutter, GLib } = imports.gi;
  if (!global.quarnLaneKeyboard)
    global.quarnLaneKeyboard = Clutter.get_default_backend().get_default_seat()
      .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
  const keyboard = global.quarnLaneKeyboard;
  const keys = %s.map((name) => Clutter[`KEY_${name}`]);
  for (const key of keys)
    keyboard.notify_keyval(GLib.get_monotonic_time(), key, Clutter.KeyState.PRESSED);
  for (const key of keys.reverse())
    keyboard.notify_keyval(GLib.get_monotonic_time(), key, Clutter.KeyState.RELEASED);
  return true;
})()"""
