// The notifier's decisions, without a bus: each row feeds a run of events, as the notification
// service and the app would bring them, and names every command that must come of it, in order.
#include "shell/gtk/notice_decisions.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace quarn::shell::gtk {
namespace {

namespace event = notice_event;
namespace command = notice_command;

// Unique bus names of two connections. Events carry the sender's name, and only those from the
// current owner of the service may count, so rows send the same event once from each.
constexpr const char* service = ":1.5";
constexpr const char* stranger = ":1.66";

// The service's answers.
const NoticeEvent buttons = event::Capabilities{.answered = true, .actions = true, .markup = true};
// The service answered but offers neither buttons nor markup, so a notice must go out plain, as
// send(0, false, false).
const NoticeEvent no_buttons = event::Capabilities{.answered = true};
// Nothing answered the question. This ends a chain without a notice, unlike no_buttons, which
// still leads to one.
const NoticeEvent no_service = event::Capabilities{};
NoticeEvent notified(std::uint32_t id) { return event::Notified{id}; }
// The default action is the one the rows pass to Show, so a plain press() hits our button. Another
// action, such as "default", must be ignored.
NoticeEvent press(const char* sender, std::uint32_t id, const char* action = "pause") {
  return event::Pressed{sender, id, action};
}

// The commands.
const NoticeCommand ask = command::AskCapabilities{};
// The defaults fit a service that answered with `buttons`. A `replaces` of 0 asks for a new
// notice; any other value is the id of the notice to take over.
NoticeCommand send(std::uint32_t replaces, bool button = true, bool markup = true) {
  return command::SendNotice{.replaces = replaces, .with_action = button, .with_markup = markup};
}
NoticeCommand close(std::uint32_t id) { return command::Close{.id = id}; }
// Differs from close() only in at_exit, so a row can tell the closing at the end of the app from
// an ordinary withdrawal.
NoticeCommand close_at_exit(std::uint32_t id) { return command::Close{.id = id, .at_exit = true}; }
const NoticeCommand pause = command::RunAction{"pause"};

// A bus with the service on it, and our notice with its button on screen as id 7.
std::vector<NoticeEvent> shown_as_7() {
  // The common start of many rows, which add their own events through events(). Its commands are
  // showing_7; the two must be changed together.
  return {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, buttons,
          notified(7)};
}
// Connecting and the owner's appearance send nothing. Show brings `ask`, the answer in `buttons`
// brings send(0), and notified(7) only records the id.
const std::vector<NoticeCommand> showing_7 = {ask, send(0)};

// Takes the list by value and appends in argument order, so each row extends its own copy. The
// fold lets the added events have different types, since push_back turns each into a NoticeEvent.
template <class... Parts>
std::vector<NoticeEvent> events(std::vector<NoticeEvent> first, Parts... more) {
  (first.push_back(more), ...);
  return first;
}
template <class... Parts>
std::vector<NoticeCommand> commands(std::vector<NoticeCommand> first, Parts... more) {
  (first.push_back(more), ...);
  return first;
}

// The commands are those of the whole run, joined in order. They don't show which event caused
// which, so a command that comes one event early goes unseen unless the order changes.
struct Row {
  const char* name;
  std::vector<NoticeEvent> events;
  std::vector<NoticeCommand> commands;
};

// Built from the constants above, which must stay defined earlier in this file, because
// namespace-scope objects here are initialised in order of definition. To read a row, pair
// commands with events. In "a change while a chain runs", the first Show gives ask and the second
// gives nothing yet; buttons gives send(0); notified(7) ends the chain and, as a change is
// waiting, gives ask again; the last buttons gives send(7), replacing the notice just shown.
const Row rows[] = {
    {"without a bus nothing is sent", {event::Show{"pause"}, event::Withdraw{}}, {}},
    {"a notice wanted before the bus came is sent when it comes",
     {event::Show{"pause"}, event::Connected{}},
     {ask}},
    {"the whole chain: the button and markup the service offers", shown_as_7(), showing_7},
    {"no button where the service shows none",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, no_buttons},
     {ask, send(0, false, false)}},
    {"a notice without a button of its own gets none",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{""}, buttons},
     {ask, send(0, false, true)}},
    {"a second notice replaces the first",
     events(shown_as_7(), event::Show{"pause"}, buttons, notified(7)),
     commands(showing_7, ask, send(7))},
    {"a change while a chain runs is sent when it ends",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, event::Show{"pause"},
      buttons, notified(7), buttons},
     {ask, send(0), ask, send(7)}},
    {"withdrawn while sending: the chain's end closes what it showed",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, buttons,
      event::Withdraw{}, notified(7)},
     {ask, send(0), close(7)}},
    {"withdrawn before the capabilities came: nothing is shown",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, event::Withdraw{},
      buttons},
     {ask}},
    {"withdrawn: the shown notice is closed once",
     events(shown_as_7(), event::Withdraw{}, event::Withdraw{}), commands(showing_7, close(7))},
    {"a service that comes later is sent the wanted notice",
     {event::Connected{}, event::Show{"pause"}, no_service, event::OwnerAppeared{service}, buttons},
     {ask, ask, send(0)}},
    {"a service that came while a failing chain ran is asked again",
     {event::Connected{}, event::Show{"pause"}, event::OwnerAppeared{service}, no_service},
     {ask, ask}},
    {"no service and none comes: asked once",
     {event::Connected{}, event::OwnerVanished{}, event::Show{"pause"}, no_service},
     {ask}},
    {"a new owner of the service gets the notice anew, not the old id",
     events(shown_as_7(), event::OwnerVanished{}, event::OwnerAppeared{":1.9"}, buttons),
     commands(showing_7, ask, send(0))},
    {"an owner that went while sending took its notice along: sent again",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, buttons,
      event::OwnerVanished{}, event::OwnerAppeared{":1.9"}, notified(7), buttons},
     {ask, send(0), ask, send(0)}},
    {"closed by the person: not closed again",
     events(shown_as_7(), event::Closed{service, 7}, event::Withdraw{}), showing_7},
    {"a stranger's closed signal changes nothing",
     events(shown_as_7(), event::Closed{stranger, 7}, event::Withdraw{}),
     commands(showing_7, close(7))},
    {"the owner's press on the shown notice pauses", events(shown_as_7(), press(service, 7)),
     commands(showing_7, pause)},
    {"a stranger's press counts nothing", events(shown_as_7(), press(stranger, 7)), showing_7},
    {"a press for another button counts nothing",
     events(shown_as_7(), press(service, 7, "default")), showing_7},
    {"a press on id 0 counts nothing",
     {event::Connected{}, event::OwnerAppeared{service}, event::Show{"pause"}, press(service, 0)},
     {ask}},
    {"a press on an older notice's id counts nothing",
     events(shown_as_7(), event::Show{"pause"}, buttons, notified(8), press(service, 7)),
     commands(showing_7, ask, send(7))},
    {"a withdrawn notice's press counts nothing",
     events(shown_as_7(), event::Withdraw{}, press(service, 7)), commands(showing_7, close(7))},
    {"a press on the replacement that kept its id pauses",
     events(shown_as_7(), event::Show{"pause"}, buttons, notified(7), press(service, 7)),
     commands(showing_7, ask, send(7), pause)},
    {"a press from an owner that has gone counts nothing",
     events(shown_as_7(), event::OwnerVanished{}, press(service, 7)), showing_7},
    {"the end closes the shown notice at once", events(shown_as_7(), event::Ending{}),
     commands(showing_7, close_at_exit(7))},
    {"the end with nothing shown sends nothing",
     events(shown_as_7(), event::Withdraw{}, event::Ending{}), commands(showing_7, close(7))},
};

// Readable text for failures. A command holds one alternative, so one branch writes: send(0)
// becomes "send(replaces 0, button, markup)" and close_at_exit(7) becomes "close(7, at exit)". A
// new kind of command needs a branch here, or it prints as nothing.
std::string describe(const NoticeCommand& done) {
  std::ostringstream out;
  if (std::holds_alternative<command::AskCapabilities>(done)) out << "ask";
  if (const auto* sent = std::get_if<command::SendNotice>(&done)) {
    out << "send(replaces " << sent->replaces << (sent->with_action ? ", button" : "")
        << (sent->with_markup ? ", markup" : "") << ")";
  }
  if (const auto* closed = std::get_if<command::Close>(&done)) {
    out << "close(" << closed->id << (closed->at_exit ? ", at exit" : "") << ")";
  }
  if (const auto* run = std::get_if<command::RunAction>(&done)) out << "run(" << run->action << ")";
  return out.str();
}

std::string describe(const std::vector<NoticeCommand>& done) {
  std::string text;
  for (const auto& one : done) text += describe(one) + " ";
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class NoticeDecisions : public testing::TestWithParam<Row> {};

TEST_P(NoticeDecisions, GiveTheseCommands) {
  // Each row starts from default facts. The decisions keep no state of their own: the facts that
  // one step returns are passed to the next, and dropping that assignment would make every event
  // look like the first.
  NoticeFacts facts;
  std::vector<NoticeCommand> done;
  for (const NoticeEvent& happened : GetParam().events) {
    NoticeStep step = next_notice_step(facts, happened);
    facts = step.facts;
    // Commands are collected, not carried out. The replies they would cause, such as notified(7)
    // after a send, come from the row itself.
    done.insert(done.end(), step.commands.begin(), step.commands.end());
  }
  // The text comparison gives a readable difference. The comparison below works on the commands
  // themselves, so it also catches a difference that describe() does not print. Neither stops the
  // test, so both are reported.
  EXPECT_EQ(describe(done), describe(GetParam().commands)) << GetParam().name;
  EXPECT_EQ(done, GetParam().commands) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Runs, NoticeDecisions, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& row) {
                           std::string name;
                           // Test names may hold only letters and digits here, so the rest is
                           // dropped: "a press on id 0 counts nothing" becomes
                           // "apressonid0countsnothing". Rows must still differ after that, as
                           // GoogleTest refuses duplicate names.
                           for (const char* c = row.param.name; *c != '\0'; ++c) {
                             // The cast matters because isalnum() is undefined for a negative
                             // char.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quarn::shell::gtk
