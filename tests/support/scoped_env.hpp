#pragma once
// Sets or removes one environment variable for the lifetime of the object, then restores it.
// Only for the test's main thread while no other thread reads the environment.

#include <optional>
#include <string>

namespace quarn::test {

class ScopedEnv {
 public:
  // `value` empty: the variable is removed.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace quarn::test
