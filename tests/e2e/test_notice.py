"""When an administrator is at work: a desktop notice whose button pauses access, and the tray
icon in its attention state, both following the status monitor's answers."""
from quarn_e2e import agent, texts
from quarn_e2e.notices import NAME as NOTIFICATIONS, NotificationService, send_forged_action
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, STATUS_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until

# Status queries that must reach the agent before "still only one" is worth saying: a query is
# journaled when it arrives, so four of them take at least three whole monitor cycles.
QUERIES = 4
NEEDS_ATTENTION = "NeedsAttention"
ACTIVE = "Active"


def post_lines(session, mark):
    return [line for line in session.world.journal_lines()[mark:] if line.startswith("POST ")]


class NoticeTest(ScenarioCase):
    def wait_queries(self, session, count=QUERIES):
        """Waits, positively, until the app has asked for the status `count` more times."""
        def queries():
            return session.world.journal_lines().count(agent.STATUS)

        start = queries()
        wait_until(queries, lambda seen: seen >= start + count, STATUS_SECONDS * 2,
                   f"{count} more status queries")

    def wait_tray_status(self, session, status):
        return wait_until(lambda: session.tray.item_property("Status"), lambda seen: seen == status,
                          STATUS_SECONDS, f"the tray item's Status {status!r}")

    def service(self, session, **options):
        service = NotificationService(session.desktop.bus, session.environment(), session.logs, **options)
        self.addCleanup(service.stop)
        return service

    def assert_is_the_notice(self, notice, actions):
        self.assertEqual((notice["summary"], notice["body"], notice["app_icon"], notice["app_name"]),
                         (texts.NOTICE_TITLE, texts.NOTICE_BODY, texts.NOTICE_ICON,
                          texts.NOTICE_APP_NAME))
        self.assertEqual(notice["actions"], actions)
        self.assertEqual(notice["hints"].get("desktop-entry"), texts.NOTICE_ICON)

    def test_notice_while_support_is_active(self):
        session = self.open_session(window_manager=False, tray_host=True)
        service = self.service(session)
        session.world.set_switches(session=True)  # allowing makes support active at once
        app = session.launch()
        session.wait_tray_line(texts.TRAY_PAUSED, START_SECONDS)
        self.wait_queries(session)
        self.assertEqual(service.notices(), [], "a notice while access is off")
        self.assertEqual(session.tray.item_property("Status"), ACTIVE)
        icon = session.tray.item_property("IconName")
        tooltip = session.tray.item_property("Title")

        session.tray.click(texts.TRAY_ALLOW)
        session.wait_tray_line(texts.TRAY_ACTIVE)
        wait_until(service.notices, bool, STATUS_SECONDS, "a notice")
        self.wait_tray_status(session, NEEDS_ATTENTION)
        self.wait_queries(session)
        notices = service.notices()
        session.note(f"notices while active: {notices}")
        self.assertEqual(len(notices), 1, "one notice for one change into active, over several cycles")
        notice = notices[0]
        self.assert_is_the_notice(notice, list(texts.NOTICE_ACTION))
        self.assertEqual(notice["replaces_id"], 0)
        self.assertEqual(service.calls("CloseNotification"), [])
        self.assertEqual(session.tray.item_property("Status"), NEEDS_ATTENTION)
        attention_icon = session.tray.item_property("AttentionIconName")
        self.assertNotIn(attention_icon, ("", icon))
        self.assertEqual((session.tray.item_property("IconName"), session.tray.item_property("Title")),
                         (icon, tooltip))

        # Another program that sends the service's signal pauses nothing.
        mark = len(session.world.journal_lines())
        send_forged_action(session.desktop.bus, notice["sender"], notice["id"], texts.NOTICE_ACTION[0])
        self.wait_queries(session)
        self.assertEqual(post_lines(session, mark), [])
        self.assertEqual(session.tray.status_line(), texts.TRAY_ACTIVE)

        # The person presses the notice's button: one pause, then the notice goes.
        mark = len(session.world.journal_lines())
        service.click(notice["id"], texts.NOTICE_ACTION[0])
        session.wait_journal(lambda lines: agent.PAUSE in lines[mark:], "the pause")
        closed = wait_until(lambda: service.calls("CloseNotification"), bool, STATUS_SECONDS,
                            "the notice to be withdrawn")
        self.assertEqual([(call["id"], call["was_open"]) for call in closed], [(notice["id"], True)])
        self.wait_tray_status(session, ACTIVE)
        session.wait_tray_line(texts.TRAY_PAUSED)
        self.wait_queries(session)
        self.assertEqual(post_lines(session, mark), [agent.PAUSE], "exactly one access change")
        self.assertEqual(len(service.notices()), 1)
        self.assertEqual(len(service.calls("CloseNotification")), 1)
        self.assertEqual(session.tray.item_property("Title"), tooltip)
        self.assertTrue(app.running())

    def test_notice_when_active_at_start_and_again_for_each_session(self):
        session = self.open_session(window_manager=False, tray_host=True)
        service = self.service(session)
        session.world.set_switches(session=True)
        session.start_agent()
        self.assertEqual(session.world.change_access(True)["phase"], "active")
        app = session.launch()
        session.wait_tray_line(texts.TRAY_ACTIVE, START_SECONDS)
        wait_until(service.notices, bool, STATUS_SECONDS, "a notice at the first cycle")
        self.wait_tray_status(session, NEEDS_ATTENTION)
        self.wait_queries(session)
        self.assertEqual(len(service.notices()), 1)

        session.tray.click(texts.TRAY_PAUSE)
        wait_until(lambda: service.calls("CloseNotification"), bool, STATUS_SECONDS, "the notice to go")
        self.wait_tray_status(session, ACTIVE)
        self.wait_queries(session)
        self.assertEqual(len(service.notices()), 1)

        # A second session is a second change into active: a second notice, not one per cycle.
        session.tray.click(texts.TRAY_ALLOW)
        wait_until(lambda: len(service.notices()), lambda count: count >= 2, STATUS_SECONDS, "a second notice")
        self.wait_tray_status(session, NEEDS_ATTENTION)
        self.wait_queries(session)
        notices = service.notices()
        self.assertEqual(len(notices), 2)
        self.assertEqual(notices[1]["replaces_id"], 0, "the first notice was withdrawn, not left to replace")
        self.assertEqual(len(service.calls("CloseNotification")), 1)

        # Quitting ends access and the app: the notice does not stay behind claiming otherwise.
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        closed = wait_until(lambda: [call["id"] for call in service.calls("CloseNotification")],
                            lambda ids: len(ids) >= 2, STATUS_SECONDS, "the second notice to go")
        self.assertEqual(closed, [notices[0]["id"], notices[1]["id"]])

    def start_and_allow(self, session):
        """Starts the app with access off, then allows it from the tray with support active; gives
        the app and what it had printed before."""
        session.world.set_switches(session=True)
        app = session.launch()
        session.wait_tray_line(texts.TRAY_PAUSED, START_SECONDS)
        before = app.stderr_lines()
        session.tray.click(texts.TRAY_ALLOW)
        session.wait_tray_line(texts.TRAY_ACTIVE)
        return app, before

    def test_no_notification_service(self):
        session = self.open_session(window_manager=False, tray_host=True)
        app, before = self.start_and_allow(session)
        self.wait_tray_status(session, NEEDS_ATTENTION)
        session.wait_page(lambda page: page.phase == texts.PAGE_ACTIVE, "support active")
        self.wait_queries(session)
        self.assertTrue(app.running())
        self.assertEqual(app.stderr_lines(), before, "the app printed something")
        # Truly without a service: none came up for the notice, and none could be started for it
        # (an installed notification daemon is not on the scenario's bus).
        self.assertFalse(session.desktop.bus.has_owner(NOTIFICATIONS))
        self.assertFalse(session.desktop.bus.can_start(NOTIFICATIONS))

        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_PAUSE)
        session.wait_tray_line(texts.TRAY_PAUSED)
        self.wait_tray_status(session, ACTIVE)
        self.assertEqual(post_lines(session, mark), [agent.PAUSE])
        self.assertEqual(app.stderr_lines(), before)

    def test_notification_service_without_actions(self):
        session = self.open_session(window_manager=False, tray_host=True)
        service = self.service(session, with_actions=False)
        app, before = self.start_and_allow(session)
        wait_until(service.notices, bool, STATUS_SECONDS, "a notice")
        self.wait_queries(session)
        notices = service.notices()
        self.assertEqual(len(notices), 1)
        self.assert_is_the_notice(notices[0], [])
        self.assertEqual(session.tray.item_property("Status"), NEEDS_ATTENTION)

        session.tray.click(texts.TRAY_PAUSE)
        wait_until(lambda: service.calls("CloseNotification"), bool, STATUS_SECONDS, "the notice to go")
        self.wait_tray_status(session, ACTIVE)
        self.assertTrue(app.running())
        self.assertEqual(app.stderr_lines(), before, "the app printed something")
