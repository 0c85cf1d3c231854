#!/usr/bin/python3
# A GTK file chooser opened as the dialog of another program's window (its X window number the first
# argument, its title the second), at the size a file chooser takes on a large screen, painted blue
# (rgb 30, 90, 200) under its text so that a picture of it is told from any other window's, its Cancel
# button red (rgb 220, 40, 40) so that it can be found there. Prints "response <n>" once it closes.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402

style = Gtk.CssProvider()
style.load_from_data(b"* { background-color: rgb(30, 90, 200); background-image: none; }\n"
                     b"#cancel, #cancel * { background-color: rgb(220, 40, 40); color: rgb(220, 40, 40); }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style, Gtk.STYLE_PROVIDER_PRIORITY_USER)

dialog = Gtk.FileChooserDialog(title=sys.argv[2] if len(sys.argv) > 2 else "Open File", action=Gtk.FileChooserAction.OPEN)
dialog.add_buttons("_Cancel", Gtk.ResponseType.CANCEL, "_Open", Gtk.ResponseType.ACCEPT)
dialog.get_widget_for_response(Gtk.ResponseType.CANCEL).set_name("cancel")
dialog.set_default_size(1096, 779)
dialog.realize()
parent = GdkX11.X11Window.foreign_new_for_display(dialog.get_display(), int(sys.argv[1]))
dialog.get_window().set_transient_for(parent)
print("response", dialog.run(), flush=True)
