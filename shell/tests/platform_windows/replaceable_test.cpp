// May the shell replace its executable: on Windows a file is created in the executable's folder
// and deleted when closed. Folders whose rights refuse this user new files cannot be shown under
// Wine, which keeps no rights on files and whose tests run as root here: the cases where the
// creation fails are a folder that is missing and one that is a file.
#include "platform/replaceable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "test_support.hpp"

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(utf8_of(entry.path().filename()));
    return names;
}

TEST(CanReplaceExecutable, WhenAFileCanBeCreatedBesideItAndLeavesNoneBehind) {
    test::TempDir dir;
    test::write_file(dir / "file", "not a folder");
    struct Case {
        std::string folder;  // UTF-8, below the test's folder
        bool made;           // the folder exists, with the executable in it
        bool replaceable;
    };
    const std::vector<Case> cases{
        {"own", true, true},
        {"with space J\xc3\xa9r\xc3\xb4me \xe6\x97\xa5", true, true},
        {"missing", false, false},
        {"file", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = dir / path_from_utf8(c.folder);
        if (c.made) test::write_file(folder / "ov-shell.exe", "build");
        EXPECT_EQ(can_replace_executable(folder / "ov-shell.exe"), c.replaceable);
        // The check's own file is gone.
        if (c.made) {
            EXPECT_EQ(entries_of(folder), std::vector<std::string>{"ov-shell.exe"});
        }
    }
    EXPECT_EQ(test::read_file(dir / "file"), "not a folder");
}

}  // namespace
}  // namespace ov::platform
