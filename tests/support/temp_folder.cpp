/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "support/temp_folder.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quarn::test {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarn-test-XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Passing an error_code makes a failed cleanup go unreported instead of throwing out of the
  // destructor.
  std::error_code ignored;
  // Tests may leave folders without permissions behind; give them back before removing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quarn::test
