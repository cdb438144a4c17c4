"""Reading the client as a screen reader does: its tree on the accessibility bus of
scripts/desktop-session.sh, through python3-pyatspi."""

import os

import pytest

from conftest import START_TIMEOUT, wait_until

# The client joins the accessibility bus only without this (the e2e tier sets it for every
# other test, so that they need no bus).
ON_THE_BUS = {"NO_AT_BRIDGE": None}


def registry():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        pytest.fail("no session bus: run the e2e tier through scripts/desktop-session.sh")
    import pyatspi
    return pyatspi


def application(pid, timeout=START_TIMEOUT):
    """The client's application object on the accessibility bus, once it has a named frame."""
    pyatspi = registry()

    def find():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:  # an application that is going away
                continue
        return None
    return wait_until(find, timeout, f"process {pid} on the accessibility bus")


def descendants(root, limit=40):
    """Every object below root, depth first; objects that vanish while walking are skipped."""
    stack, depth = [(root, 0)], {}
    while stack:
        node, level = stack.pop()
        yield node
        if level >= limit:
            continue
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue
        stack.extend((child, level + 1) for child in reversed(children) if child is not None)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return None


def name(node):
    try:
        return node.name
    except Exception:
        return None


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def showing(node):
    return has_state(node, registry().STATE_SHOWING)


def find_all(root, wanted_role, wanted_name=None, only_showing=True):
    return [node for node in descendants(root)
            if role(node) == wanted_role and (wanted_name is None or name(node) == wanted_name)
            and (not only_showing or showing(node))]


def find_one(root, wanted_role, wanted_name=None, timeout=START_TIMEOUT):
    """The one showing object of that role (and name), waiting for it."""
    found = wait_until(lambda: find_all(root, wanted_role, wanted_name), timeout,
                       f"a {wanted_role} named {wanted_name!r}")
    assert len(found) == 1, [name(node) for node in found]
    return found[0]


def focused(root):
    """The innermost focused object: what a screen reader reads as the focus."""
    focus = [node for node in descendants(root) if has_state(node, registry().STATE_FOCUSED)]
    return focus[-1] if focus else None


def focus_is(root, wanted_role, wanted_name):
    node = focused(root)
    return node is not None and role(node) == wanted_role and (wanted_name is None or name(node) == wanted_name)


def focus_inside(root, container):
    """Whether the focus is on `container` or an object below it."""
    node = focused(root)
    return node is not None and any(candidate == node for candidate in descendants(container))


def names_in(container, wanted_role):
    return sorted(name(node) for node in find_all(container, wanted_role))


class Announcements:
    """The changes a screen reader is told about, as they arrive on the bus: (event type, the
    source's role and name, the event's new value, its first detail: 1 for a state gained) for each
    event of `kinds` from process `pid`."""

    def __init__(self, pid, *kinds):
        registry()
        from gi.repository import Atspi, GLib
        self._context = GLib.MainContext.default()
        self._pid = pid
        self.seen = []
        self._listener = Atspi.EventListener.new(self._on_event)
        self._kinds = kinds
        for kind in kinds:
            self._listener.register(kind)

    def _on_event(self, event):
        try:
            source = event.source
            if source.get_process_id() == self._pid:
                self.seen.append((event.type, role(source), name(source), event.any_data, event.detail1))
        except Exception:  # a source that went away before it was read
            pass

    def pump(self):
        """Delivers the events that have arrived; returns what was seen so far."""
        while self._context.iteration(False):
            pass
        return self.seen

    def close(self):
        for kind in self._kinds:
            self._listener.deregister(kind)
