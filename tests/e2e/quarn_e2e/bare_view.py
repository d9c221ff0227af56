#!/usr/bin/python3
"""A bare WebKitGTK web view in a window, showing one static line until it is ended: what the
engine does with the environment it is given when no program of ours stands between them."""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

window = Gtk.Window(title="bare web view")
view = WebKit2.WebView()
window.add(view)
view.load_html("<p>bare web view</p>", None)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
