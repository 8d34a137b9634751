// Files and folders created below a root without following a link.
#include "platform/output_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/durable_files.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

TEST(OutputFileBelow, FollowsNoLinkBelowTheRoot) {
    const struct {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& outside)> arrange;
        bool folders_made;  // create_folders_below("a/b") succeeds
        bool file_made;     // then create_file("f.part") in the folder it reached succeeds
    } cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, true, true},
        {"real folders",
         [](const fs::path& root, const fs::path&) { fs::create_directories(root / "a/b"); }, true,
         true},
        {"a link to a folder where a folder goes",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directory_symlink(outside, root / "a");
         },
         false, false},
        {"a link to a folder deeper down",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root / "a");
             fs::create_directory_symlink(outside, root / "a/b");
         },
         false, false},
        {"a link where the file goes",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root / "a/b");
             fs::create_symlink(outside / "theirs", root / "a/b/f.part");
         },
         true, false},
        {"a file where a folder goes",
         [](const fs::path& root, const fs::path&) { test::write_file(root / "a", "file"); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        test::TempDir outside;
        test::write_file(outside / "theirs", "theirs");
        c.arrange(root.path(), outside.path());

        const auto folder = create_folders_below(root.path(), "a/b");
        EXPECT_EQ(folder.has_value(), c.folders_made);
        auto file = folder ? folder->create_file("f.part") : fail(folder.error());
        EXPECT_EQ(file.has_value(), c.file_made);
        if (file) {
            ASSERT_TRUE(file->write("mine"));
            ASSERT_TRUE(file->close());
            EXPECT_EQ(test::read_file(root / "a/b/f.part"), "mine");
            // A closed file stays open on Windows until the next flush, as the sync makes
            // before it saves its index: until then its folder could not be removed.
            ASSERT_TRUE(sync_file_system(root.path()));
        }
        // Nothing was made or written outside.
        EXPECT_EQ(test::read_file(outside / "theirs"), "theirs");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()),
                  1);
    }
}

TEST(OutputFileBelow, CountsTheFoldersItCreated) {
    test::TempDir root;
    fs::create_directories(root / "a");
    EXPECT_EQ(create_folders_below(root.path(), "a/b/c").value().created(), 2u);
    EXPECT_EQ(create_folders_below(root.path(), "a/b/c").value().created(), 0u);
    EXPECT_EQ(create_folders_below(root.path(), "").value().created(), 0u);
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    // The folder reached is the one files go in: the root itself for an empty path.
    ASSERT_TRUE(create_folders_below(root.path(), "a/b/c").value().create_file("f"));
    ASSERT_TRUE(create_folders_below(root.path(), "").value().create_file("g"));
    EXPECT_TRUE(fs::exists(root / "a/b/c/f"));
    EXPECT_TRUE(fs::exists(root / "g"));
}

}  // namespace
}  // namespace ov::platform
