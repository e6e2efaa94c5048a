"""A busy screen for the benchmarks: a window whose 800x600 picture changes thirty times a
second. Prints "shown" once it is on screen; runs until killed."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

frame = 0


def draw(_area, cr):
    cr.set_source_rgb((frame % 30) / 30, (frame * 7 % 30) / 30, 0.5)
    cr.paint()
    # A bar that moves across the window, so every frame differs from the one before.
    cr.set_source_rgb(1, 1, 1)
    cr.rectangle(frame * 13 % 800, 0, 40, 600)
    cr.fill()


def tick():
    global frame
    frame += 1
    area.queue_draw()
    return True


window = Gtk.Window(title="busy")
window.set_default_size(800, 600)
area = Gtk.DrawingArea()
area.connect("draw", draw)
window.add(area)
window.connect("map-event", lambda *_: print("shown", flush=True))
window.show_all()
GLib.timeout_add(1000 // 30, tick)
Gtk.main()
