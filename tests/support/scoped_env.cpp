/*
 * Keeps the earlier value as an optional, where none means the variable was unset, so that absence
 * is restored too.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace quarn::test {

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before apply() runs, as changing the environment may invalidate getenv's pointer.
  if (const char* current = std::getenv(name_.c_str())) previous_ = current;
  apply(name_, value);
}

ScopedEnv::~ScopedEnv() { apply(name_, previous_); }

}  // namespace quarn::test
