// The Windows packages as files: what the zip holds, the notices of the libraries in the shell,
// the icon of the executable, and the Authenticode signatures of the executable and the
// installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "windows_packages.hpp"

namespace ov::wine {
namespace {

namespace fs = std::filesystem;

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

TEST(WindowsPackages, TheZipHoldsTheShellTheLoaderAndTheLicencesOnly) {
    const auto listing = run_tool("unzip", {"-Z1", zip_file()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::string top = package_name() + "/";
    EXPECT_EQ(lines_of(listing.out),
              (std::set<std::string>{top, top + "ov-shell.exe", top + "WebView2Loader.dll",
                                     top + "LICENSE-WebView2Loader.txt",
                                     top + "THIRD-PARTY-NOTICES.txt"}));

    EXPECT_TRUE(file_in_zip("ov-shell.exe") == test::read_file(published_executable()))
        << "the zip's shell is not the published build";
}

// The sections of the notices, by heading. Rules of 80 '=' set each heading apart: the text before
// the first rule is the preamble, then the pieces between rules are a heading and its text in
// turn.
std::map<std::string, std::string> notices_sections(const std::string& text) {
    std::vector<std::string> pieces(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) line.pop_back();
        if (line == std::string(80, '='))
            pieces.emplace_back();
        else
            pieces.back() += line + "\n";
    }
    std::map<std::string, std::string> sections;
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2)
        sections[pieces[i]] = pieces[i + 1];
    return sections;
}

TEST(WindowsPackages, TheNoticesCarryTheCopyrightOfEveryLibraryInTheShellAndNoOther) {
    // What ov-shell.exe links statically; the tests' libraries (googletest, cpp-httplib) are not
    // in it.
    const std::vector<std::string> components{
        "curl",
        "nghttp2",
        "libsodium",
        "zstd",
        "simdjson",
        "fmt",
        "JSON for Modern C++ (nlohmann/json)",
        "mingw-w64 runtime (C runtime and winpthreads)",
        "GCC runtime libraries (libstdc++ and libgcc)",
    };
    const std::string notices = file_in_zip("THIRD-PARTY-NOTICES.txt");
    const auto sections = notices_sections(notices);
    std::vector<std::string> headings;
    for (const auto& [heading, text] : sections)
        headings.push_back(heading);
    EXPECT_EQ(headings.size(), components.size()) << ::testing::PrintToString(headings);
    for (const auto& name : components) {
        SCOPED_TRACE(name);
        // The heading: the name and the version of the Debian package it was built from.
        const auto found = std::ranges::find_if(sections, [&](const auto& section) {
            const std::string& heading = section.first;
            return heading.starts_with(name + " ") && heading.size() > name.size() + 1 &&
                   std::isdigit(static_cast<unsigned char>(heading[name.size() + 1]));
        });
        ASSERT_NE(found, sections.end());
        EXPECT_TRUE(found->second.contains("Copyright")) << found->second;
    }
    EXPECT_TRUE(notices.contains("GCC RUNTIME LIBRARY EXCEPTION"));
}

// The images of an icon file, as icotool takes them apart (16x16x32.png, ...), and their bytes.
std::map<std::string, std::string> images_of(const fs::path& icon) {
    test::TempDir dir;
    fs::copy_file(icon, dir / "icon.ico");
    fs::create_directory(dir / "images");
    const auto split =
        run_tool("icotool", {"--extract", "--output", dir / "images", dir / "icon.ico"});
    if (split.status != 0) throw std::runtime_error("icotool: " + split.err);
    std::map<std::string, std::string> images;
    for (const auto& entry : fs::directory_iterator(dir / "images"))
        images[entry.path().filename().string().substr(std::string("icon_").size())] =
            test::read_file(entry.path());
    return images;
}

TEST(WindowsPackages, TheShellCarriesTheApplicationIcon) {
    test::TempDir dir;
    fs::create_directory(dir / "images");
    const auto extract = run_tool(
        "wrestool", {"--extract", "--type=14", "--output", dir / "images", published_executable()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    std::vector<fs::path> groups;
    for (const auto& entry : fs::directory_iterator(dir / "images"))
        groups.push_back(entry.path());
    ASSERT_EQ(groups.size(), 1u) << "one icon group";
    const auto images = images_of(groups.front());
    EXPECT_EQ(images.size(), 6u);
    EXPECT_TRUE(images == images_of(OV_SOURCE_DIR "/packaging/icons/windows/oakvale.ico"))
        << "the icon's images are not those of packaging/icons/windows/oakvale.ico";
}

TEST(WindowsPackages, TheShellAndTheInstallerAreSignedWithTheGivenCertificateOnly) {
    // Another throwaway certificate, which signed nothing.
    test::TempDir dir;
    const auto other = run_tool(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                    "/CN=Not the Oakvale signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", dir / "key.pem", "-out", dir / "cert.pem"});
    ASSERT_EQ(other.status, 0) << other.err;

    for (const fs::path& file : {published_executable(), installer_file()}) {
        SCOPED_TRACE(file.filename().string());
        const auto verify =
            run_tool("osslsigncode", {"verify", "-CAfile", signing_certificate(), "-in", file});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        const auto against_other =
            run_tool("osslsigncode", {"verify", "-CAfile", dir / "cert.pem", "-in", file});
        EXPECT_NE(against_other.status, 0) << against_other.out;
    }
}

}  // namespace
}  // namespace ov::wine
