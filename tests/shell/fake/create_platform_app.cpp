// Linking quarn_shell_fake makes Builder::build produce the fake backend.
#include "base/result.hpp"
#include "fake/fake_app.hpp"

namespace quarn::shell {

Result<std::unique_ptr<App>> create_platform_app(Handlers handlers, Context context) {
  return std::make_unique<fake::FakeApp>(std::move(handlers), std::move(context));
}

}  // namespace quarn::shell
