/*
 * Runs tables of cases through the functions that turn a bridge message into a checked call.
 * parse_page_call reads a name and arguments from the JSON text, admit_call decides whether a
 * window may make the call and of which kind it is, and bool_argument takes one flag out of the
 * arguments. Each gives either a value or an error text, and the rows pin both, down to the exact
 * wording of a refusal.
 */
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/core/page_route.hpp"

namespace quarn::shell {
namespace {

Context context_with_table() {
  Context context;
  // Only "main" gets an entry, so "other" stands for a window the table does not know.
  context.permitted_calls["main"] = {"event:listen", "event:unlisten", "app:version"};
  return context;
}

TEST(AdmitCall, FollowsTheWindowsPermittedCallTable) {
  struct Case {
    std::string window;
    std::string name;
    std::optional<CallKind> admitted;  // nothing: refused
    std::string refusal;
  };
  // From "main", names without a colon pass as application calls although the table does not list
  // them. A name with a colon must match an entry exactly, so a capital letter or a trailing space
  // is enough for a refusal. From "other" even get_status is refused.
  const Case cases[] = {
      {"main", "get_status", CallKind::application, ""},
      {"main", "anything_of_the_apps", CallKind::application, ""},
      {"main", "event:listen", CallKind::builtin, ""},
      {"main", "app:version", CallKind::builtin, ""},
      {"main", "window:show", std::nullopt, "Command window:show not allowed on window main"},
      {"main", "Event:listen", std::nullopt, "Command Event:listen not allowed on window main"},
      {"main", "event:listen ", std::nullopt, "Command event:listen  not allowed on window main"},
      {"other", "get_status", std::nullopt, "Command get_status not allowed on window other"},
      {"other", "event:listen", std::nullopt, "Command event:listen not allowed on window other"},
  };
  auto context = context_with_table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window + " / " + c.name);
    auto admitted = admit_call(context, c.window, c.name);
    if (c.admitted) {
      // ASSERT leaves the test on failure, so the next line cannot dereference a result that holds
      // no value.
      ASSERT_TRUE(admitted.has_value()) << admitted.error();
      EXPECT_EQ(*admitted, *c.admitted);
    } else {
      ASSERT_FALSE(admitted.has_value());
      EXPECT_EQ(admitted.error(), c.refusal);
    }
  }
}

TEST(BoolArgument, AcceptsOnlyAJsonBooleanUnderTheExactKey) {
  // One text covers a missing key, a value of the wrong type and arguments that are no object at
  // all.
  const std::string refusal = "invalid args `enabled` for command `set_access`: expected a boolean";
  struct Case {
    Json args;
    std::optional<bool> value;  // nothing: refused
  };
  // Nothing is converted to a boolean: the string "true" and the numbers 1 and 0 are refused. An
  // unrelated extra key does no harm.
  const Case cases[] = {
      {Json{{"enabled", true}}, true},
      {Json{{"enabled", false}}, false},
      {Json{{"enabled", false}, {"extra", 1}}, false},
      {Json{{"enabled", "true"}}, std::nullopt},
      {Json{{"enabled", 1}}, std::nullopt},
      {Json{{"enabled", 0}}, std::nullopt},
      {Json{{"enabled", nullptr}}, std::nullopt},
      {Json{{"enabled", Json::array({true})}}, std::nullopt},
      {Json{{"Enabled", true}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array({true}), std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto value = bool_argument(c.args, "set_access", "enabled");
    if (c.value) {
      ASSERT_TRUE(value.has_value()) << value.error();
      EXPECT_EQ(*value, *c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), refusal);
    }
  }
}

// The message as the bridge script posts it, read the same way on every backend.
struct CallCase {
  const char* name;
  std::string message;
  std::optional<PageCall> call;  // or the refusal below
  std::string refusal;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class ParsePageCall : public testing::TestWithParam<CallCase> {};

TEST_P(ParsePageCall, ReadsTheBridgeMessage) {
  const CallCase& c = GetParam();
  auto parsed = parse_page_call(c.message);
  if (c.call) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->name, c.call->name);
    EXPECT_EQ(parsed->args, c.call->args);
  } else {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.refusal);
  }
}

// Missing and null arguments both become an empty object, while an array is refused with the
// command's name. Without a usable name the refusal can only be the general one. The lambda turns
// each row's name into a test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePageCall,
    testing::Values(
        CallCase{"WithArguments", R"({"name":"set_access","args":{"enabled":true}})",
                 PageCall{"set_access", Json{{"enabled", true}}}, ""},
        CallCase{"NoArguments", R"({"name":"get_status"})", PageCall{"get_status", Json::object()},
                 ""},
        CallCase{"NullArguments", R"({"name":"get_status","args":null})",
                 PageCall{"get_status", Json::object()}, ""},
        CallCase{"ArgumentsNotAnObject", R"({"name":"set_access","args":[true]})", std::nullopt,
                 "invalid args for command `set_access`: expected an object"},
        CallCase{"NameNotAString", R"({"name":5,"args":{}})", std::nullopt, "malformed page call"},
        CallCase{"NoName", R"({"args":{}})", std::nullopt, "malformed page call"},
        CallCase{"NotAnObject", R"("get_status")", std::nullopt, "malformed page call"},
        CallCase{"NotJson", "{name:", std::nullopt, "malformed page call"},
        CallCase{"Empty", "", std::nullopt, "malformed page call"}),
    [](const testing::TestParamInfo<CallCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quarn::shell
