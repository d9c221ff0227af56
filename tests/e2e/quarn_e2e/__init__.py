"""Outside-in helpers for the end-to-end suite: a private virtual desktop, the staged app and its
agent, and readers for what a person sees (the window, the tray menu, the page)."""
