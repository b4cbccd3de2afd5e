#!/usr/bin/python3
"""The launcher window as a screen reader and a dock see it.

Run inside `dbus-run-session`, so the launcher, the accessibility bus and this script share
one session bus. Starts the launcher (its environment: DISPLAY, HOME, ... from ours) with
Qt's accessibility on, then reports on stdout, one JSON object per line:
  {"buttons": [[name, role, [actions], sensitive], ...]}     every push button, once Start is enabled
  {"bars": [[name, role, value, maximum], ...]}              both progress bars at that moment
  {"status": [name, ...]}                                     the status line's names as they were announced
  {"entry": uri}                                              the application the dock's progress was for
  {"wm_class": [instance, class]}                             the window's WM_CLASS
  {"pressed": true}                                           Start pressed through its action
  {"exit": code}                                              the launcher's exit status
  {"error": text}                                             what went wrong
Usage: accessible_window.py LAUNCHER [TIMEOUT_SECONDS]
"""
import json
import os
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
import pyatspi
from gi.repository import GLib

launcher = sys.argv[1]
timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 60


def say(**item):
    print(json.dumps(item), flush=True)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
entries = []
dbus.SessionBus().add_signal_receiver(
    lambda uri, props: entries.append(str(uri)), signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry"
)

env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
child = subprocess.Popen([launcher], env=env, cwd=os.path.dirname(launcher))
statuses = []


def on_name(event):
    try:
        if event.source.getRoleName() == "label" and event.source.get_process_id() == child.pid:
            statuses.append(event.any_data if isinstance(event.any_data, str) else event.source.name)
    except Exception:  # the object may be gone already
        pass


pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == child.pid:
                return app
        except Exception:
            pass
    return None


def find_all(node, role):
    return pyatspi.utils.findAllDescendants(node, lambda n: n.getRole() == role)


def window_class():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(child.pid)], capture_output=True, text=True).stdout.split()
    for wid in ids:
        out = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True).stdout
        if "=" in out:
            return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]
    return None


loop = GLib.MainLoop()
deadline = time.monotonic() + timeout
state = {"step": "wait"}


def finish(error=None):
    if error:
        say(error=error)
    loop.quit()
    return False


def tick():
    if time.monotonic() > deadline:
        return finish("timed out at step " + state["step"])
    if child.poll() is not None:
        if state["step"] == "pressed":
            say(status=statuses)
            say(entry=entries[-1] if entries else None)
            say(exit=child.returncode)
            return finish()
        return finish("the launcher ended with %d at step %s" % (child.returncode, state["step"]))
    if state["step"] == "pressed":
        return True
    app = application()
    if app is None:
        return True
    buttons = find_all(app, pyatspi.ROLE_PUSH_BUTTON)
    start = [b for b in buttons if b.name == "Start"]
    if not start or not start[0].getState().contains(pyatspi.STATE_SENSITIVE):
        return True
    # The closing steps of the run, and the events they raise, before looking.
    if state["step"] == "wait":
        state["step"] = "ready"
        state["since"] = time.monotonic()
        return True
    if time.monotonic() - state["since"] < 1.0:
        return True
    listed = []
    for b in buttons:
        action = b.queryAction()
        listed.append([b.name, b.getRoleName(), [action.getName(k) for k in range(action.nActions)],
                       b.getState().contains(pyatspi.STATE_SENSITIVE)])
    say(buttons=listed)
    bars = []
    for bar in find_all(app, pyatspi.ROLE_PROGRESS_BAR):
        value = bar.queryValue()
        bars.append([bar.name, bar.getRoleName(), value.currentValue, value.maximumValue])
    say(bars=bars)
    say(wm_class=window_class())
    action = start[0].queryAction()
    names = [action.getName(k) for k in range(action.nActions)]
    if "Press" not in names:
        return finish("Start has no Press action: %s" % names)
    state["step"] = "pressed"
    action.doAction(names.index("Press"))
    say(pressed=True)
    return True


GLib.timeout_add(100, tick)
loop.run()
if child.poll() is None:
    child.kill()
    child.wait()
