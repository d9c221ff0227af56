/*
 * Checks a store that keeps values by their type: what a lookup gives before and after
 * registering, which of two values of one type stays, and whether threads and later holders reach
 * the same object. Each test builds its own ManagedState, registers through manage and reads back
 * through get.
 */
#include "shell/managed_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quarn::shell {
namespace {

struct Flag {
  bool value = false;
};
struct Name {
  std::string text;
};

TEST(ManagedState, NothingIsFoundBeforeItIsRegistered) {
  ManagedState state;
  EXPECT_EQ(state.get<Flag>(), nullptr);
}

TEST(ManagedState, KeepsOneValuePerTypeAndTheFirstOneWins) {
  ManagedState state;
  EXPECT_TRUE(state.manage<Flag>(Flag{true}));
  EXPECT_TRUE(state.manage<Name>(Name{"first"}));
  EXPECT_FALSE(state.manage<Name>(Name{"second"}));

  ASSERT_NE(state.get<Flag>(), nullptr);
  EXPECT_TRUE(state.get<Flag>()->value);
  ASSERT_NE(state.get<Name>(), nullptr);
  EXPECT_EQ(state.get<Name>()->text, "first");
}

TEST(ManagedState, EveryThreadFindsTheSameValue) {
  ManagedState state;
  ASSERT_TRUE(state.manage<Name>(Name{"shared"}));
  auto expected = state.get<Name>().get();
  // Each reader writes only its own slot and the vector is not resized, so the threads need no
  // lock among themselves; the slots are compared only after the joins.
  std::vector<Name*> seen(8, nullptr);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&state, &seen, i] {
      for (int n = 0; n < 1000; ++n) seen[i] = state.get<Name>().get();
    });
  }
  for (auto& reader : readers) reader.join();
  for (auto* value : seen) EXPECT_EQ(value, expected);
}

TEST(ManagedState, AValueOutlivesTheStateWhileSomeoneHoldsIt) {
  std::shared_ptr<Name> held;
  {
    ManagedState state;
    ASSERT_TRUE(state.manage<Name>(Name{"kept"}));
    // This pointer shares ownership, so leaving the inner scope destroys the state but not the
    // value read below.
    held = state.get<Name>();
  }
  EXPECT_EQ(held->text, "kept");
}

}  // namespace
}  // namespace quarn::shell
