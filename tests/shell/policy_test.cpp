/*
 * Checks how script sources get into a content security policy. add_script_sources extends the
 * text it is given, and served_policy combines the context's policy with the hashes shared by the
 * pages and those kept for one path. Whole strings are compared, so order, spacing and the
 * untouched directives count too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/context.hpp"

namespace quarn::shell {
namespace {

TEST(AddScriptSources, AddsTheSourcesToScriptSrcOnly) {
  struct Case {
    std::string policy;
    std::vector<std::string> sources;
    std::string served;
  };
  // The new sources go to the end of script-src, before its semicolon. The script-src-elem row
  // stands first to catch a search that matches only the beginning of a directive's name.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self'",
       {"'sha256-A'"},
       "default-src 'self'; script-src 'self' 'sha256-A'; style-src 'self'"},
      {"default-src 'self'; script-src 'self'",
       {"'sha256-A'", "'sha256-B'"},
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src-elem 'self'; script-src 'self'",
       {"'sha256-A'"},
       "script-src-elem 'self'; script-src 'self' 'sha256-A'"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      // Without script-src, scripts fall back to default-src; the added directive keeps 'self'.
      {"default-src 'self'; style-src 'self'",
       {"'sha256-A'"},
       "default-src 'self'; style-src 'self'; script-src 'self' 'sha256-A'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(add_script_sources(c.policy, c.sources), c.served);
  }
}

TEST(ServedPolicy, AddsEveryPagesHashesAndTheDocumentsOwn) {
  Context context;
  context.policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'none'; "
      "img-src 'self' data:";
  context.script_hashes = {"'sha256-APP'"};
  context.document_hashes["/index.html"] = {"'sha256-DOC'"};

  EXPECT_EQ(served_policy(context, "/index.html"),
            "default-src 'self'; script-src 'self' 'sha256-APP' 'sha256-DOC'; style-src 'self'; "
            "connect-src 'none'; img-src 'self' data:");
  // This path has no entry in document_hashes, so it gets 'sha256-APP' alone, where /index.html
  // gets its own hash after the shared one.
  EXPECT_EQ(served_policy(context, "/other.html"),
            "default-src 'self'; script-src 'self' 'sha256-APP'; style-src 'self'; "
            "connect-src 'none'; img-src 'self' data:");
}

}  // namespace
}  // namespace quarn::shell
