// The Windows packages as files: what the zip holds, the icon of the executable, and the
// Authenticode signatures of the executable and the installer.
#include <gtest/gtest.h>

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

TEST(WindowsPackages, TheZipHoldsTheShellTheLoaderAndItsLicenceOnly) {
    const auto listing = run_tool("unzip", {"-Z1", zip_file()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::string top = package_name() + "/";
    EXPECT_EQ(lines_of(listing.out),
              (std::set<std::string>{top, top + "ov-shell.exe", top + "WebView2Loader.dll",
                                     top + "LICENSE-WebView2Loader.txt"}));

    const auto shell = run_tool("unzip", {"-p", zip_file(), top + "ov-shell.exe"});
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_TRUE(shell.out == test::read_file(published_executable()))
        << "the zip's shell is not the published build";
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
