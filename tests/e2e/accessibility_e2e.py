"""The window as a screen reader sees it over AT-SPI: the two edit boxes found
by the names their labels give them, their text, caret and selection read,
text inserted and deleted through the editable-text interface, a button
pressed through its action, and the events a reader hears on the way.

Run by accessibility_e2e.sh with the program already started; exits non-zero
on the first difference."""
import sys
import time

import pyatspi
from gi.repository import GLib

TITLE = "中文和Unicode转换"
INPUT_LABEL = "输入:  "
RESULT_LABEL = "结果:  "


def fail(message):
    print(f"e2e: {message}", file=sys.stderr)
    sys.exit(1)


def expect(what, expected, actual):
    if expected != actual:
        fail(f"{what}: expected {expected!r}, got {actual!r}")
    print(f"e2e: {what}: {actual!r}")


def find_window(timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == TITLE:
                    return window
        time.sleep(0.2)
    fail(f"no window named {TITLE!r} on the accessibility bus")


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def labelled(window, label_text):
    """The control a label with label_text names, through its labelled-by
    relation; its own name must be the label's too."""
    for node in descendants(window):
        for relation in node.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                continue
            targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
            if any(t.name == label_text for t in targets):
                expect(f"name of the box labelled {label_text!r}", label_text, node.name)
                return node
    fail(f"nothing is labelled {label_text!r}")


class Events:
    """What the reader hears, kept in order."""

    KINDS = ["object:text-changed:insert", "object:text-changed:delete", "object:text-caret-moved"]

    def __init__(self):
        self.heard = []
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        self.heard.append((event.type, event.source.name, event.detail1, event.detail2, event.any_data))

    def wait_for(self, what, matches, timeout=10):
        """The first event heard since the last wait that `matches`, waiting for
        it with the main loop running."""
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            for i, event in enumerate(self.heard):
                if matches(event):
                    del self.heard[: i + 1]
                    print(f"e2e: heard {what}: {event}")
                    return event
            time.sleep(0.02)
        fail(f"never heard {what}; heard {self.heard}")

    def settle(self, seconds=0.3):
        deadline = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)
        self.heard.clear()


def main():
    window = find_window()
    input_box = labelled(window, INPUT_LABEL)
    result_box = labelled(window, RESULT_LABEL)
    for name, box in [("input", input_box), ("result", result_box)]:
        expect(f"role of the {name} box", pyatspi.ROLE_TEXT, box.getRole())
        states = box.getState()
        for state, state_name in [(pyatspi.STATE_EDITABLE, "editable"), (pyatspi.STATE_FOCUSABLE, "focusable")]:
            expect(f"the {name} box is {state_name}", True, states.contains(state))
        expect(f"the {name} box is not multi-line", False, states.contains(pyatspi.STATE_MULTI_LINE))

    events = Events()
    events.settle()
    text = input_box.queryText()
    editable = input_box.queryEditableText()
    expect("the input box starts empty", 0, text.characterCount)

    editable.insertText(0, "中文", len("中文"))
    events.wait_for("the insertion", lambda e: e[0] == "object:text-changed:insert" and e[1] == INPUT_LABEL
                    and e[2] == 0 and e[3] == 2 and e[4] == "中文")
    expect("input text after an insertion", "中文", text.getText(0, -1))
    expect("characters", 2, text.characterCount)

    editable.insertText(1, "A", 1)
    events.wait_for("the insertion in the middle", lambda e: e[0] == "object:text-changed:insert"
                    and e[2] == 1 and e[4] == "A")
    expect("input text after an insertion in the middle", "中A文", text.getText(0, -1))
    editable.deleteText(1, 2)
    events.wait_for("the deletion", lambda e: e[0] == "object:text-changed:delete" and e[2] == 1 and e[3] == 1)
    expect("input text after a deletion", "中文", text.getText(0, -1))

    text.setCaretOffset(1)
    events.wait_for("the caret moving to 1", lambda e: e[0] == "object:text-caret-moved" and e[2] == 1)
    expect("caret", 1, text.caretOffset)
    expect("the character at the caret", "文", text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_CHAR)[0])

    text.setSelection(0, 0, 1)
    expect("selections", 1, text.getNSelections())
    expect("the selection", (0, 1), tuple(text.getSelection(0)))
    text.removeSelection(0)
    expect("selections after removing it", 0, text.getNSelections())

    # "中文转Unicode" pressed through its action; the result box then reads
    # the notation of what was inserted.
    button = next(n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                  and n.name == "中文转Unicode")
    action = button.queryAction()
    index = next(i for i in range(action.nActions) if action.getName(i) in ("Press", "press", "click"))
    action.doAction(index)
    events.wait_for("the result", lambda e: e[0] == "object:text-changed:insert" and e[1] == RESULT_LABEL
                    and e[4] == "4E2D6587")
    expect("result text", "4E2D6587", result_box.queryText().getText(0, -1))
    expect("input text after the click", "中文", text.getText(0, -1))


if __name__ == "__main__":
    main()
