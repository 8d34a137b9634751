// Nothing of the cache is walked, written or removed through a link that stands in it: on
// Windows a symbolic link to a folder is a reparse point, as a junction is.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

// A link at `link` to the folder `target`; false when this system lets no one make one, or
// reports one made where there is none (Wine 8's CreateSymbolicLinkW makes nothing).
bool make_folder_link(const fs::path& link, const fs::path& target) {
    return ::CreateSymbolicLinkW(
               link.c_str(), target.c_str(),
               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsLinks, ALinkedFolderIsALinkAndNothingBehindItIsRemovedOrWritten) {
    test::TempDir dir;
    test::write_file(dir / "outside" / "kept.part", "kept");
    fs::create_directories(dir / "cache" / "a");
    if (!make_folder_link(dir / "cache" / "a" / "linked", dir / "outside"))
        GTEST_SKIP() << "no folder links here: error " << ::GetLastError();

    EXPECT_EQ(entry_type(dir / "cache" / "a" / "linked"), fs::file_type::symlink);
    EXPECT_EQ(entry_type(dir / "cache" / "a"), fs::file_type::directory);
    EXPECT_EQ(entry_type(dir / "cache" / "missing"), fs::file_type::not_found);

    // A download's folders are never walked through the link.
    EXPECT_FALSE(create_folders_below(dir / "cache", "a/linked/deeper"));
    EXPECT_FALSE(fs::exists(dir / "outside" / "deeper"));

    remove_tree(dir / "cache");
    EXPECT_FALSE(fs::exists(dir / "cache"));
    EXPECT_EQ(test::read_file(dir / "outside" / "kept.part"), "kept");
}

}  // namespace
}  // namespace ov::platform
