/*
 * Checks which page files are packed and under what type. page_type maps a file name to a MIME
 * type and a kind by its extension; read_page_files walks a folder and returns each file's key,
 * bytes and type, sorted by key. Hidden entries are skipped, but any other entry that cannot be
 * packed fails the whole read with a message naming it. The good case reads a fixture folder, and
 * the rest build theirs in a temporary one.
 */
#include "packer/page_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include "packer/file_io.hpp"
#include "support/case_name.hpp"
#include "support/temp_folder.hpp"

namespace quarn::packer {
namespace {

const std::filesystem::path fixtures = QUARN_TOOLS_FIXTURES;

// Creates missing parent folders, so a row can name a nested file directly. Binary mode writes the
// bytes unchanged.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An empty mime means that page_type must return nothing. The kind in such a row is a filler that
// is never compared.
struct TypeCase {
  const char* name;
  const char* file;
  std::optional<std::string_view> mime;
  PageKind kind;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const TypeCase& row, std::ostream* out) { *out << row.name; }

class PageType : public testing::TestWithParam<TypeCase> {};

TEST_P(PageType, GivesTheMimeTypeByExtension) {
  auto type = page_type(GetParam().file);
  // Returns early, since there is no type to compare the row's kind with.
  if (!GetParam().mime) {
    EXPECT_FALSE(type.has_value());
    return;
  }
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(type->mime, *GetParam().mime);
  EXPECT_EQ(type->kind, GetParam().kind);
}

// Extensions match exactly: INDEX.HTML and index.htm are refused although they resemble a
// supported name, and so is app.mjs although it holds a script.
INSTANTIATE_TEST_SUITE_P(
    Files, PageType,
    testing::Values(TypeCase{"html", "index.html", "text/html; charset=utf-8", PageKind::document},
                    TypeCase{"css", "style.css", "text/css; charset=utf-8", PageKind::style_sheet},
                    TypeCase{"js", "lib/app.js", "text/javascript; charset=utf-8",
                             PageKind::script},
                    TypeCase{"upper_case", "INDEX.HTML", std::nullopt, PageKind::document},
                    TypeCase{"htm", "index.htm", std::nullopt, PageKind::document},
                    TypeCase{"module_script", "app.mjs", std::nullopt, PageKind::document},
                    TypeCase{"image", "logo.png", std::nullopt, PageKind::document},
                    TypeCase{"no_extension", "README", std::nullopt, PageKind::document}),
    test::CaseName{});

// A key is a slash followed by the path relative to the folder, so `lib/extra.js` becomes
// `/lib/extra.js`. Removing the slash again gives the path used to read the file for comparison.
TEST(PageFiles, ReadsEveryFileUnderItsKeyInKeyOrder) {
  auto folder = fixtures / "pages";
  auto files = read_page_files(folder);
  ASSERT_TRUE(files.has_value()) << files.error();
  std::vector<std::string> keys;
  for (const auto& file : *files) {
    keys.push_back(file.key);
    auto bytes = read_file(folder / file.key.substr(1));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(file.bytes, *bytes) << file.key;
    EXPECT_EQ(file.mime, page_type(file.key)->mime) << file.key;
  }
  // .notes.txt is hidden: left out, though no MIME type would fit it.
  EXPECT_EQ(keys, (std::vector<std::string>{"/app.js", "/empty.css", "/index.html", "/lib/extra.js",
                                            "/second.html", "/style.css"}));
}

// Covers a hidden file, a hidden folder at the top and one below a visible folder. deep.png has an
// unsupported extension, so entering sub/.hidden would turn the result into an error. The folder
// sub is left with nothing to pack, which is no error while index.html exists.
TEST(PageFiles, LeavesOutHiddenFilesAndFolders) {
  test::TempFolder folder;
  write(folder.path() / "index.html", "<p>");
  write(folder.path() / ".index.html.swp", "editor");
  write(folder.path() / ".cache/old.js", "old();");
  write(folder.path() / "sub/.hidden/deep.png", "png");
  auto files = read_page_files(folder.path());
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front().key, "/index.html");
}

// Both members are functions because the paths exist only once the test has its temporary folder.
// make prepares the faulty tree and returns the path to blame, and message builds the expected
// text from it.
struct Fault {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path&)> make;  // returns the culprit
  std::function<std::string(const std::filesystem::path&)> message;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const Fault& row, std::ostream* out) { *out << row.name; }

class PageFilesFault : public testing::TestWithParam<Fault> {};

TEST_P(PageFilesFault, FailsNamingTheCulprit) {
  test::TempFolder folder;
  auto culprit = GetParam().make(folder.path());
  // Reads the ui folder below the temporary root and not the root itself, so a row can leave ui
  // out or make it a file.
  auto files = read_page_files(folder.path() / "ui");
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error(), GetParam().message(culprit));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageFilesFault,
    testing::Values(
        Fault{"unsupported_file",
              [](const std::filesystem::path& root) {
                // A valid page sits beside the bad file, so the failure cannot come from a folder
                // without page files.
                write(root / "ui/index.html", "<p>");
                write(root / "ui/img/logo.png", "png");
                return root / "ui/img/logo.png";
              },
              [](const std::filesystem::path& culprit) {
                return culprit.string() +
                       ": no MIME type for this kind of file (.html, .css and .js are packed)";
              }},
        Fault{"fifo",
              [](const std::filesystem::path& root) {
                write(root / "ui/index.html", "<p>");
                // The pipe carries a supported extension, so only a check of the file type can
                // refuse it. Opening a FIFO for reading normally blocks until a writer appears, so
                // reading it like a file would hang the test.
                auto fifo = root / "ui/pipe.js";
                // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda
                // has to return a path.
                EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                return fifo;
              },
              [](const std::filesystem::path& culprit) {
                return culprit.string() + ": neither a regular file nor a folder";
              }},
        Fault{"only_hidden_files",
              [](const std::filesystem::path& root) {
                // Hidden files do not count, so a folder holding nothing else is treated as having
                // no pages, and the folder itself is the culprit.
                write(root / "ui/.index.html", "<p>");
                return root / "ui";
              },
              [](const std::filesystem::path& culprit) {
                return culprit.string() + ": no page files";
              }},
        Fault{"missing_folder", [](const std::filesystem::path& root) { return root / "ui"; },
              [](const std::filesystem::path& culprit) {
                return culprit.string() + ": cannot read: not a folder";
              }},
        Fault{"file_instead_of_folder",
              [](const std::filesystem::path& root) {
                // Puts a plain file where the folder belongs. The message is the same as for a
                // missing folder, since in neither case is the path a folder.
                write(root / "ui", "<p>");
                return root / "ui";
              },
              [](const std::filesystem::path& culprit) {
                return culprit.string() + ": cannot read: not a folder";
              }}),
    test::CaseName{});

}  // namespace
}  // namespace quarn::packer
