// Finding and reading the descriptor file: environment, file types, sizes, permissions.

#include "agent/descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/messages.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/foreign_listener.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace quarn::agent {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

std::string valid_json(std::uint16_t port = 4000) { return test::descriptor_json(port); }

// Runs in a temporary working folder and returns to the previous one at the end.
class ScopedWorkingFolder {
 public:
  // Keeps the old folder before changing to the new one, as the initialiser runs before the body.
  // Declare it after the TempFolder it enters: objects are destroyed in reverse order, so the
  // process leaves the folder before the TempFolder ends.
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }
  // A copy would change the working folder back a second time, perhaps in the middle of a test.
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  fs::path previous_;
};

TEST(DescriptorLocation, QuarnHomeIsTheFolderItself) {
  TempFolder folder;
  test::write_file(folder.path() / "local-control.json", valid_json(4001));
  // A plain file named .quarn, so a loader that added .quarn to QUARN_HOME would find no folder
  // there; HOME names nothing usable either, which leaves the folder itself.
  test::write_file(folder.path() / ".quarn", "not a folder");
  ScopedEnv quarn_home("QUARN_HOME", folder.path().string());
  ScopedEnv home("HOME", "/nonexistent");
  const auto result = load_descriptor();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->port, 4001);
}

TEST(DescriptorLocation, HomeGetsDotQuarnAdded) {
  TempFolder home;
  fs::create_directory(home.path() / ".quarn");
  test::write_file(home.path() / ".quarn" / "local-control.json", valid_json(4002));
  // A decoy in HOME itself: reading it would give port 4999 in place of 4002.
  test::write_file(home.path() / "local-control.json", valid_json(4999));
  ScopedEnv quarn_home("QUARN_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  const auto result = load_descriptor();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->port, 4002);
}

TEST(DescriptorLocation, EmptyQuarnHomeMeansTheWorkingFolder) {
  TempFolder folder;
  test::write_file(folder.path() / "local-control.json", valid_json(4003));
  ScopedWorkingFolder working(folder.path());
  // Empty is not the same as unset: the path becomes relative to the working folder, where unset
  // would turn to HOME.
  ScopedEnv quarn_home("QUARN_HOME", "");
  const auto result = load_descriptor();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->port, 4003);
}

TEST(DescriptorLocation, NeitherVariableMeansNoHome) {
  // A descriptor in the working folder must not be found through any fallback.
  TempFolder folder;
  test::write_file(folder.path() / "local-control.json", valid_json());
  ScopedWorkingFolder working(folder.path());
  ScopedEnv quarn_home("QUARN_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const auto result = load_descriptor();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::home_unavailable);
  EXPECT_FALSE(descriptor_path().has_value());
}

// What lies at the descriptor's path, and the message it must give.
struct FileCase {
  const char* name;
  // Builds what lies at `descriptor`; `folder` is for anything else the case needs, such as a
  // link's target. The ASSERT macros in these functions return from the function alone, so the
  // test goes on after a failed setup, already marked as failed.
  void (*make)(const fs::path& descriptor, const fs::path& folder);
  std::string_view failure;  // empty: accepted
};

void make_nothing(const fs::path&, const fs::path&) {}
void make_valid(const fs::path& d, const fs::path&) { test::write_file(d, valid_json()); }
// The target is a valid descriptor, so the refusal can come from the link alone.
void make_symlink(const fs::path& d, const fs::path& folder) {
  test::write_file(folder / "real.json", valid_json());
  fs::create_symlink(folder / "real.json", d);
}
// The link exists although its target does not, so this counts as an invalid descriptor and not as
// a missing one.
void make_dangling_symlink(const fs::path& d, const fs::path& folder) {
  fs::create_symlink(folder / "absent.json", d);
}
void make_folder(const fs::path& d, const fs::path&) { fs::create_directory(d); }
// No process has the pipe open for writing, so an open that waits for a writer would hang the test
// here instead of failing it.
void make_fifo(const fs::path& d, const fs::path&) { ASSERT_EQ(::mkfifo(d.c_str(), 0600), 0); }
void make_socket(const fs::path& d, const fs::path&) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero byte of the cleared address stays behind the path as
  // its terminator.
  ASSERT_LT(d.string().size(), sizeof address.sun_path);
  std::copy_n(d.c_str(), d.string().size(), address.sun_path);
  // bind creates the file at the path, and closing the socket afterwards does not remove it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}
void make_padded_to_limit(const fs::path& d, const fs::path&) {
  std::string content = valid_json();
  // Spaces after the object are allowed JSON white space, so the size is the one thing under test.
  // The subtraction is unsigned and needs the JSON to be no longer than the limit.
  content.append(descriptor_size_limit - content.size(), ' ');
  test::write_file(d, content);
}
void make_padded_past_limit(const fs::path& d, const fs::path&) {
  std::string content = valid_json();
  content.append(descriptor_size_limit + 1 - content.size(), ' ');
  test::write_file(d, content);
}
void make_bad_content(const fs::path& d, const fs::path&) {
  test::write_file(d, "{\"version\":1}");
}
void make_bad_credential(const fs::path& d, const fs::path&) {
  // Port 0 is well-formed, so the content passes the format rules and fails on the credential.
  test::write_file(d, test::descriptor_json(0));
}

const FileCase file_cases[] = {
    {"Missing", make_nothing, messages::agent_not_running},
    {"Valid", make_valid, ""},
    {"SymlinkToValid", make_symlink, messages::invalid_descriptor},
    {"DanglingSymlink", make_dangling_symlink, messages::invalid_descriptor},
    {"Folder", make_folder, messages::invalid_descriptor},
    {"Fifo", make_fifo, messages::invalid_descriptor},
    {"Socket", make_socket, messages::invalid_descriptor},
    {"PaddedToExactly8192", make_padded_to_limit, ""},
    {"PaddedTo8193", make_padded_past_limit, messages::invalid_descriptor},
    {"BadContent", make_bad_content, messages::invalid_descriptor},
    {"BadCredential", make_bad_credential, messages::invalid_credential},
};

class DescriptorFile : public testing::TestWithParam<FileCase> {};

TEST_P(DescriptorFile, GivesItsMessage) {
  const FileCase& c = GetParam();
  TempFolder folder;
  ScopedEnv quarn_home("QUARN_HOME", folder.path().string());
  c.make(folder.path() / "local-control.json", folder.path());
  const auto result = load_descriptor();
  if (c.failure.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.failure);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorFile, testing::ValuesIn(file_cases), test::CaseName());

TEST(DescriptorFile, MissingQuarnFolder) {
  TempFolder folder;
  // A missing folder gives the same answer as a missing file in an existing one.
  ScopedEnv quarn_home("QUARN_HOME", (folder.path() / "absent").string());
  const auto result = load_descriptor();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::agent_not_running);
}

// A file that grew between its status and its reading: the status said it was within the limit,
// the bytes read are not. Valid content padded one byte past the limit must still be refused;
// at the limit exactly it is read.
TEST(DescriptorFile, GrownPastTheLimitAfterItsStatusIsRefused) {
  TempFolder folder;
  const fs::path descriptor = folder.path() / "local-control.json";
  for (const std::size_t size : {descriptor_size_limit, descriptor_size_limit + 1}) {
    std::string content = valid_json();
    content.append(size - content.size(), ' ');
    test::write_file(descriptor, content);
    const int fd = ::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    // Both rounds pass the limit as the size, so in the second the file holds one byte more than
    // was announced; calling read_descriptor directly gives this state without racing a writer.
    const auto result = read_descriptor(fd, descriptor_size_limit);
    ::close(fd);
    if (size == descriptor_size_limit) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << size << " bytes were read";
      EXPECT_EQ(result.error(), messages::invalid_descriptor);
    }
  }
}

TEST(DescriptorFile, DeviceIsNotADescriptor) {
  TempFolder folder;
  const fs::path descriptor = folder.path() / "local-control.json";
  // Creating a device node needs a privilege that an ordinary user or a container may lack, so a
  // failure skips the test.
  if (::mknod(descriptor.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot create a device node here";
  }
  ScopedEnv quarn_home("QUARN_HOME", folder.path().string());
  const auto result = load_descriptor();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::invalid_descriptor);
}

// Permission cases run as the unprivileged user: root reads any file whatever its bits. Without
// root they run as the file's and the folder's owner, whom the same bits shut out alike.
struct PermissionCase {
  const char* name;
  fs::perms folder_mode;
  fs::perms file_mode;
  std::string_view expected;
};

// The two refusals differ: a file that is found but closed to the reader cannot be read, while a
// folder without search permission hides whether the file is there, so it counts as the agent not
// running.
const PermissionCase permission_cases[] = {
    {"Readable", fs::perms(0755), fs::perms(0644), ""},
    {"FileWithoutReadPermission", fs::perms(0755), fs::perms(0000),
     messages::cannot_read_descriptor},
    // Not searchable even by its owner, so the row holds whoever reads.
    {"FolderNotSearchable", fs::perms(0600), fs::perms(0644), messages::agent_not_running},
};

class DescriptorPermissions : public testing::TestWithParam<PermissionCase> {};

TEST_P(DescriptorPermissions, AreHonoured) {
  const PermissionCase& c = GetParam();
  TempFolder top;
  // The top folder must be open to the other user, or the cases would fail there and not at the
  // bits under test.
  fs::permissions(top.path(), fs::perms(0755));
  const fs::path folder = top.path() / "quarn";
  fs::create_directory(folder);
  const fs::path descriptor = folder / "local-control.json";
  test::write_file(descriptor, valid_json());
  fs::permissions(descriptor, c.file_mode);
  // Comes after the file's own mode: without root, a folder set to 0600 no longer lets its owner
  // reach the file to change it.
  fs::permissions(folder, c.folder_mode);
  // The reader must own the file, or it is refused whatever its permissions.
  if (test::another_user_available()) {
    ASSERT_EQ(::chown(descriptor.c_str(), test::another_user, test::another_user), 0);
  }
  ScopedEnv quarn_home("QUARN_HOME", folder.string());

  // An empty string stands for success, since text is what the child hands back; a child that
  // failed shows as an empty optional, which is checked first.
  const auto outcome = test::run_unprivileged([] {
    const auto result = load_descriptor();
    return result.has_value() ? std::string() : result.error();
  });
  ASSERT_TRUE(outcome.has_value()) << "the unprivileged child failed";
  EXPECT_EQ(*outcome, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorPermissions, testing::ValuesIn(permission_cases),
                         test::CaseName());

// Only a descriptor of our own user counts, however it is reached: another user could otherwise
// send our token to a port of their choosing.
struct OwnerCase {
  const char* name;
  bool others_folder;  // the Quarn folder belongs to another user
  bool others_file;    // the descriptor belongs to another user
  bool through_link;   // QUARN_HOME names a symbolic link to the Quarn folder
  std::string_view expected;
};

// The file's owner decides: our file is accepted in another user's folder and through a link to
// the folder, and another user's file is refused in either folder. A link in the place of the file
// itself is another matter: the SymlinkToValid case above refuses it even with a valid target.
const OwnerCase owner_cases[] = {
    {"Ours", false, false, false, ""},
    {"OursThroughAFolderLink", false, false, true, ""},
    {"OursInAnotherUsersFolder", true, false, false, ""},
    {"AnotherUsers", false, true, false, messages::invalid_descriptor},
    {"AnotherUsersInTheirFolder", true, true, false, messages::invalid_descriptor},
    {"AnotherUsersThroughTheirFolderLink", true, true, true, messages::invalid_descriptor},
};

class DescriptorOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(DescriptorOwner, MustBeThisProcesssUser) {
  const OwnerCase& c = GetParam();
  QUARN_NEEDS_ANOTHER_USER();
  TempFolder top;
  const fs::path folder = top.path() / "quarn";
  fs::create_directory(folder);
  const fs::path descriptor = folder / "local-control.json";
  test::write_file(descriptor, valid_json());
  fs::path quarn_home = folder;
  if (c.through_link) {
    quarn_home = top.path() / "link";
    fs::create_directory_symlink(folder, quarn_home);
  }
  const auto give_away = [](const fs::path& path) {
    // lchown changes the link itself; chown would follow it and leave the link ours.
    return ::lchown(path.c_str(), test::another_user, test::another_user) == 0;
  };
  // Each part is true without a change when its flag is off. Without a link, quarn_home is the
  // folder, and giving it away twice changes nothing further.
  const bool given = (!c.others_file || give_away(descriptor)) &&
                     (!c.others_folder || (give_away(folder) && give_away(quarn_home)));
  ASSERT_TRUE(given);
  ScopedEnv env("QUARN_HOME", quarn_home.string());

  const auto result = load_descriptor();
  EXPECT_EQ(result.has_value() ? std::string() : result.error(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorOwner, testing::ValuesIn(owner_cases), test::CaseName());

}  // namespace
}  // namespace quarn::agent
