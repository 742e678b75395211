"""The program's accessibility tree as a screen reader reads it, over Debian's pyatspi (run with
/usr/bin/python3). pyatspi is passed in: it has to be imported after the AT-SPI bus is up
(larkboard_testing.bus.AtSpiBus)."""
from larkboard_testing.waiting import wait_until

# Roles a user acts on: each of them needs a name a screen reader can say.
INTERACTIVE_ROLES = {"push button", "check box", "radio button", "toggle button", "text", "password text",
                     "menu item", "check menu item", "combo box", "spin button", "slider", "link",
                     "page tab", "entry"}


def application(pyatspi, name="larkboard", timeout=30.0, pid=None):
    """The accessible application of that name (and that process, when pid is given), once it is
    on the bus."""
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.name == name and (pid is None or app.get_process_id() == pid):
                    return app
            except Exception:  # noqa: BLE001  an application that went while the list was read
                continue
        return None
    return wait_until(found, f"an accessible application named {name!r}", timeout, interval=0.2)


def showing_nodes(pyatspi, root):
    """Every node under root that is shown, depth first, in the order of the tree."""
    found = []

    def visit(node, depth):
        if node is None or depth > 60:
            return
        try:
            states = node.getState()
        except Exception:  # noqa: BLE001  a node that went while the tree was read
            return
        if node is not root and not states.contains(pyatspi.STATE_SHOWING):
            return
        found.append(node)
        for index in range(node.childCount):
            visit(node.getChildAtIndex(index), depth + 1)

    visit(root, 0)
    return found


def shown_named(pyatspi, root, name, timeout=20.0):
    """The first shown node under root with that name, once there is one."""
    def find():
        return next((node for node in showing_nodes(pyatspi, root) if node.name == name), None)
    return wait_until(find, f"a shown node named {name!r}", timeout)


def describe(node):
    try:
        box = node.queryComponent().getExtents(0)
        where = f" at {box.x},{box.y} {box.width}x{box.height}"
    except Exception:  # noqa: BLE001  a node without a place on the screen
        where = ""
    return f"{node.getRoleName()} {node.name!r} ({node.description!r}){where}"


def is_interactive(pyatspi, node):
    states = node.getState()
    if states.contains(pyatspi.STATE_FOCUSABLE):
        return True
    return node.getRoleName() in INTERACTIVE_ROLES


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == name:
            return action.doAction(index)
    raise AssertionError(f"{describe(node)} has no action {name!r}: {action_names(node)}")


def extents_centre(pyatspi, node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2
