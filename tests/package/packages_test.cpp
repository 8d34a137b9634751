/*
 * Checks the finished packages from outside: both exist, hold the same files, satisfy the
 * distribution's validators and start a shell that reports this build's version. A last test
 * installs the build tree with cmake instead. Tests that unpack or install do so in a temporary
 * folder of their own, so none needs another to run first, but the packages have to be built
 * beforehand and the external tools present. Results are judged by the exit status and the exact
 * output of the programs run.
 */
#include <gtest/gtest.h>

#include "core/build_info.hpp"
#include "package_support.hpp"

namespace ov::package {
namespace {

namespace fs = std::filesystem;

TEST(Packages, BothAreBuiltAndTheDebDependsOnTheLibrariesTheShellLinks) {
    ASSERT_TRUE(fs::exists(archive_file())) << archive_file();
    ASSERT_TRUE(fs::exists(deb_file())) << deb_file();
    const auto depends = run("dpkg-deb", {"-f", deb_file().string(), "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    // The trailing space ends the package name, so "libzstd1 " does not match a longer name such
    // as libzstd1-dev. A name followed directly by a comma does not count either, while "libzstd1
    // (>= 1.5)" does.
    for (const char* library : {"libc6 ", "libgtk-3-0 ", "libwebkit2gtk-4.1-0 ", "libsecret-1-0 ",
                                "libcurl4 ", "libzstd1 ", "libsodium23 "})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << depends.out;
}

TEST(Packages, HoldTheSameFilesForThePlayer) {
    test::TempDir dir;
    fs::create_directories(dir / "deb");
    fs::create_directories(dir / "archive");
    const auto deb_shell = unpack_deb(dir / "deb");
    const auto archive_shell = unpack_archive(dir / "archive");
    // tree writes folders with a slash, so the prefix below removes the entry "share/doc/" itself
    // along with its contents.
    std::set<std::string> in_deb = tree(dir / "deb/usr");
    // The .deb's copyright and changelog are Debian's own.
    std::erase_if(in_deb, [](const std::string& name) { return name.starts_with("share/doc/"); });
    // The shell is at <top>/games/ov-shell, so two steps up is the archive's top folder, the
    // counterpart of the .deb's usr.
    std::set<std::string> in_archive = tree(archive_shell.parent_path().parent_path());
    // Only the archive may have this file. Erasing it proves that it was there, by the count of 1,
    // and keeps it out of the comparison.
    EXPECT_EQ(in_archive.erase("install"), 1U);
    EXPECT_EQ(in_deb, in_archive);
    const std::string id = APP_ID;
    // Two equal sets could both lack a file, so the needed ones are also looked up by name; one
    // set is enough after the comparison.
    for (const std::string& name : std::vector<std::string>{
             "games/ov-shell", "share/applications/" + id + ".desktop",
             "share/metainfo/" + id + ".metainfo.xml",
             "share/icons/hicolor/48x48/apps/" + id + ".png",
             "share/icons/hicolor/128x128/apps/" + id + ".png",
             "share/icons/hicolor/256x256/apps/" + id + ".png",
             "share/icons/hicolor/scalable/apps/" + id + ".svg", "share/man/man1/ov-shell.1.gz"})
        EXPECT_TRUE(in_deb.contains(name)) << name;
    // The sets compare names only, so the program's bytes are compared here.
    EXPECT_EQ(test::read_file(deb_shell), test::read_file(archive_shell));
}

TEST(Packages, DesktopEntryMetadataAndIconsPassTheirChecks) {
    test::TempDir dir;
    unpack_deb(dir.path());
    const fs::path share = dir / "usr/share";
    const fs::path entry = share / "applications" / (std::string(APP_ID) + ".desktop");
    const auto entry_check = run("desktop-file-validate", {entry.string()});
    EXPECT_EQ(entry_check.status, 0) << entry_check.out << entry_check.err;
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(entry_check.out, "");
    EXPECT_EQ(desktop_key(entry, "Exec"), "ov-shell");
    EXPECT_EQ(desktop_key(entry, "Icon"), APP_ID);
    EXPECT_EQ(desktop_key(entry, "StartupWMClass"), APP_ID);

    const fs::path metainfo = share / "metainfo" / (std::string(APP_ID) + ".metainfo.xml");
    // Without --no-net the result would depend on whether the web addresses in the metadata can be
    // reached.
    const auto metainfo_check = run("appstreamcli", {"validate", "--no-net", metainfo.string()});
    EXPECT_EQ(metainfo_check.status, 0) << metainfo_check.out << metainfo_check.err;
    // Each issue is printed with its severity letter, so warnings fail the test whatever the exit
    // status, while informational ones pass.
    EXPECT_EQ(metainfo_check.out.find("E: "), std::string::npos) << metainfo_check.out;
    EXPECT_EQ(metainfo_check.out.find("W: "), std::string::npos) << metainfo_check.out;
    // The closing quote makes the match exact: version 1.2 is not found in a release 1.2.1.
    EXPECT_NE(test::read_file(metainfo).find("<release version=\"" + std::string(VERSION) + "\""),
              std::string::npos);

    for (const char* size : {"48x48", "128x128", "256x256"}) {
        const fs::path icon =
            share / "icons/hicolor" / size / "apps" / (std::string(APP_ID) + ".png");
        // Prints the size and format read from the image, such as "48x48 PNG", so a wrongly scaled
        // picture in the right folder fails. So does a missing one, whose output differs.
        const auto identified = run("identify", {"-format", "%wx%h %m", icon.string()});
        EXPECT_EQ(identified.out, std::string(size) + " PNG") << icon << identified.err;
    }
}

TEST(Packages, DebIsLintianClean) {
    // Only warnings and errors count; the informational tags left are named in
    // docs/packaging.md.
    const auto lint = run("lintian", {deb_file().string()}, {}, std::chrono::seconds(240));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    // Warnings need not change the exit status, so the report itself must be empty.
    EXPECT_EQ(lint.out, "");
}

TEST(Packages, UnpackedShellReportsItsVersion) {
    const std::string expected = std::string(VERSION) + " " + std::string(PLATFORM) + "\n";
    for (const bool deb : {true, false}) {
        // Made anew in each round, so the second package is not unpacked over the first.
        test::TempDir dir;
        const fs::path shell = deb ? unpack_deb(dir.path()) : unpack_archive(dir.path());
        const auto version = test::run_program(shell, {"--version"});
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, expected) << (deb ? "deb" : "archive");
    }
}

}  // namespace
}  // namespace ov::package

namespace ov::package {
namespace {

TEST(CmakeInstall, PutsBothProgramsAndTheirManPagesBelowThePrefix) {
    test::TempDir dir;
    const auto installed =
        run("cmake", {"--install", OV_BINARY_DIR, "--prefix", dir.path().string()});
    // Stops here on failure, as the checks below would only repeat it.
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const auto version = test::run_program(dir / "games/ov-shell", {"--version"});
    EXPECT_EQ(version.out, std::string(VERSION) + " " + std::string(PLATFORM) + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "bin/ov-release"));
    for (const std::string program : {"ov-shell", "ov-release"}) {
        // With -c the page goes to the output and the installed file stays as it is.
        const auto page =
            run("gzip", {"-dc", (dir / "share/man/man1" / (program + ".1.gz")).string()});
        EXPECT_EQ(page.status, 0) << program;
        // This is the page's roff source, where the line after the heading starts with the
        // program's name and an escaped hyphen, as in "ov-shell \-".
        EXPECT_TRUE(page.out.contains(".SH NAME\n" + program + " \\-")) << page.out;
        EXPECT_TRUE(page.out.contains("\"Oakvale " + std::string(VERSION) + "\"")) << page.out;
    }
    EXPECT_TRUE(
        std::filesystem::exists(dir / "share/applications" / (std::string(APP_ID) + ".desktop")));
}

}  // namespace
}  // namespace ov::package
