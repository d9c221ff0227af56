#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quarn::shell {
namespace {

Context context_with_table() {
  Context context;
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
      ASSERT_TRUE(admitted.has_value()) << admitted.error();
      EXPECT_EQ(*admitted, *c.admitted);
    } else {
      ASSERT_FALSE(admitted.has_value());
      EXPECT_EQ(admitted.error(), c.refusal);
    }
  }
}

TEST(BoolArgument, AcceptsOnlyAJsonBooleanUnderTheExactKey) {
  const std::string refusal = "invalid args `enabled` for command `set_access`: expected a boolean";
  struct Case {
    Json args;
    std::optional<bool> value;  // nothing: refused
  };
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

}  // namespace
}  // namespace quarn::shell
