"""Real third-party desktops for the end-to-end lanes: a compositor or window manager and a tray
host that someone else wrote, started and ended by the lane."""
