// Linking quarn_shell_fake makes Builder::build produce the fake backend.
#include "fake/fake_app.hpp"

namespace quarn::shell {

std::expected<std::unique_ptr<App>, std::string> create_platform_app(Handlers handlers,
                                                                     Context context) {
  return std::make_unique<fake::FakeApp>(std::move(handlers), std::move(context));
}

}  // namespace quarn::shell
