"""The freedesktop file manager on the session bus, for the reveal test: each ShowItems call's
arguments are appended to the log named first as one JSON line, then answered. Prints "ready" once
it owns org.freedesktop.FileManager1; runs until it is killed."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.log = log

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": "ShowItems", "uris": [str(u) for u in uris],
                                "startup_id": str(startup_id)}) + "\n")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager = FileManager(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
