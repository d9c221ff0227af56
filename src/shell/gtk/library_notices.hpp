#pragma once

namespace quarn::shell::gtk {

// Notices of the libraries the app builds on that the person can do nothing about, dropped so
// that standard error says only what the app promises; every other message of those libraries
// is printed as before. Each is known by its library's log domain and the start of its text.
// Both install once per process; main thread.

// The indicator library of newer releases (0.5.94, Debian 13) prints on every start that it is
// deprecated in favour of a successor that older releases lack.
void drop_indicator_deprecation_notice();

// Without a working session bus the app runs without the tray icon's item and says so in one
// line of its own (or, with no bus configured at all, says nothing, as nothing is missing that
// could be had); the indicator and menu libraries would each add that they cannot reach it.
void drop_no_session_bus_notices();

}  // namespace quarn::shell::gtk
