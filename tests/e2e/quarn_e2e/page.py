"""The control page as assistive technology presents it (AT-SPI): the app is found under its
program name, the page's elements by their `id` attribute with one Collection match on the
document, and buttons are pressed through their "press" action."""
import warnings
from dataclasses import dataclass

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# get_action_name is the one spelling this AT-SPI version's bindings offer.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)

ELEMENTS = ("phase", "detail", "error", "pause", "resume", "quit")
# Roles as assistive technology presents them, compared as roles: their names change between
# AT-SPI releases (a push button is "push button" on Debian 12 and "button" on Debian 13).
ROLE_BUTTON = Atspi.Role.PUSH_BUTTON
ROLE_STATUS = Atspi.Role.STATUS_BAR
ROLE_ALERT = Atspi.Role.NOTIFICATION


@dataclass(frozen=True)
class Control:
    """Something on the page that can be operated or take focus, as assistive technology sees it."""
    role: Atspi.Role
    name: str
    focused: bool


@dataclass(frozen=True)
class PageState:
    phase: str
    detail: str
    error: str
    pause_enabled: bool
    resume_enabled: bool
    quit_enabled: bool
    roles: tuple  # (role of phase, role of error), as a screen reader announces them


class Page:
    def __init__(self, program_name):
        self.program_name = program_name

    def _application(self):
        desktop = Atspi.get_desktop(0)
        apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
        named = [app for app in apps if app is not None and app.get_name() == self.program_name]
        if len(named) != 1:
            raise LookupError(f"{len(named)} accessible applications named {self.program_name!r}")
        return named[0]

    def _document(self):
        pending = [self._application()]
        while pending:
            node = pending.pop()
            if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                return node
            pending.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        raise LookupError("the app shows no web document")

    def element(self, element_id, document=None):
        document = document if document is not None else self._document()
        rule = Atspi.MatchRule.new(
            Atspi.StateSet.new([]), Atspi.CollectionMatchType.ALL,
            {"id": element_id}, Atspi.CollectionMatchType.ALL,
            [], Atspi.CollectionMatchType.ALL,
            [], Atspi.CollectionMatchType.ALL, False)
        matches = Atspi.Collection.get_matches(document, rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)
        if len(matches) != 1:
            raise LookupError(f"{len(matches)} page elements with id {element_id!r}")
        return matches[0]

    @staticmethod
    def _text(node):
        if "Text" in node.get_interfaces():
            return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        return node.get_name()

    @staticmethod
    def _enabled(node):
        return node.get_state_set().contains(Atspi.StateType.ENABLED)

    def state(self):
        """The page's state, read whole: each element is a separate accessibility call, so the page
        may change between them (a phase read before a refusal, its error after). A reading counts
        once the next one is the same."""
        last = self._read_state()
        for _ in range(20):
            current = self._read_state()
            if current == last:
                return current
            last = current
        raise AssertionError(f"the page kept changing while it was read; last seen: {last}")

    def _read_state(self):
        document = self._document()
        nodes = {element_id: self.element(element_id, document) for element_id in ELEMENTS}
        return PageState(
            phase=self._text(nodes["phase"]),
            detail=self._text(nodes["detail"]),
            error=self._text(nodes["error"]),
            pause_enabled=self._enabled(nodes["pause"]),
            resume_enabled=self._enabled(nodes["resume"]),
            quit_enabled=self._enabled(nodes["quit"]),
            roles=(nodes["phase"].get_role(), nodes["error"].get_role()),
        )

    def controls(self):
        """Every node in the document that offers a named action or can take focus, in tree order.
        (The web view gives every node one action with an empty name, which does nothing.)"""
        found = []
        pending = [self._document()]
        while pending:
            node = pending.pop()
            states = node.get_state_set()
            actions = []
            if "Action" in node.get_interfaces():
                actions = [Atspi.Action.get_action_name(node, i)
                           for i in range(Atspi.Action.get_n_actions(node))]
            operable = any(actions) or states.contains(Atspi.StateType.FOCUSABLE)
            if operable and node.get_role() != Atspi.Role.DOCUMENT_WEB:
                found.append(Control(node.get_role(), node.get_name(),
                                     states.contains(Atspi.StateType.FOCUSED)))
            # Children in reverse, so the next pop is the first child: document order.
            pending.extend(node.get_child_at_index(i) for i in reversed(range(node.get_child_count())))
        return found

    def text_of(self, element_id):
        return self._text(self.element(element_id))

    def button_label(self, element_id):
        return self.element(element_id).get_name()

    def press(self, element_id):
        """Presses the button with that id through its "press" action."""
        button = self.element(element_id)
        names = [Atspi.Action.get_action_name(button, i) for i in range(Atspi.Action.get_n_actions(button))]
        if "press" not in names:
            raise LookupError(f"button {element_id!r} offers {names}, not press")
        if not Atspi.Action.do_action(button, names.index("press")):
            raise RuntimeError(f"pressing {element_id!r} failed")
