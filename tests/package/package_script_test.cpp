// The packaging scripts before they configure anything: the key that a release build trusts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "package_support.hpp"

namespace ov::package {
namespace {

namespace fs = std::filesystem;

std::string development_key() {
    std::string key = test::read_file(OV_SOURCE_DIR "/devsite/dev-release.pub");
    std::erase(key, '\n');
    return key;
}

std::string in_capitals(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A packaging script and the release build's folder it reads a kept key from.
struct Script {
    const char* name;           // below scripts/
    const char* release_build;  // below build/
    const char* next_step;      // the first script it runs after the key check
};

// A copy of the script with the key check it sources and the development key beside it, and
// nothing else: a run that gets past the key check stops at the next script, which is missing,
// before any configure or build.
class ScriptCopy {
public:
    explicit ScriptCopy(const Script& script) : m_script(script) {
        fs::create_directories(m_dir / "scripts/lib");
        fs::create_directories(m_dir / "devsite");
        for (const std::string& file :
             {std::string("scripts/") + script.name, std::string("scripts/lib/release-key.sh"),
              std::string("devsite/dev-release.pub")})
            fs::copy_file(fs::path(OV_SOURCE_DIR) / file, m_dir / file);
    }
    // The key an earlier configure of the release preset left in its build folder.
    void keep_key(const std::string& key) {
        test::write_file(m_dir / "build" / m_script.release_build / "CMakeCache.txt",
                         "CMAKE_BUILD_TYPE:STRING=Release\nOV_RELEASE_KEY:STRING=" + key + "\n");
    }
    test::ProgramResult run(const std::vector<std::string>& args) const {
        return test::run_program(m_dir / "scripts" / m_script.name, args);
    }

private:
    Script m_script;
    test::TempDir m_dir;
};

TEST(PackageScript, AReleaseBuildNamesAKeyOfItsOwnAndNeverTheDevelopmentKey) {
    const std::string dev = development_key();
    const std::string own(64, 'c');
    constexpr const char* NONE =
        "a release build trusts the key that signs your releases, and "
        "none is named.";
    constexpr const char* DEV = "a release build never trusts the development key.";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string kept;     // the key kept from an earlier configure, if any
        const char* refused;  // the reason given, or nullptr when the script goes on
    };
    const std::vector<Case> cases{
        {"no options", {}, "", NONE},
        {"the release preset", {"--preset", "release"}, "", NONE},
        {"the development key", {"-DOV_RELEASE_KEY=" + dev}, "", DEV},
        {"it in capitals, after -D",
         {"--preset", "release", "-D", "OV_RELEASE_KEY:STRING=" + in_capitals(dev)},
         "",
         DEV},
        {"it kept from before", {}, dev, DEV},
        {"a key of its own", {"-DOV_RELEASE_KEY=" + own}, "", nullptr},
        {"one over the kept development key", {"-DOV_RELEASE_KEY=" + own}, dev, nullptr},
        {"one kept from before", {}, own, nullptr},
        {"the development build", {"--preset", "dev"}, "", nullptr},
    };
    for (const Script script : {Script{"package", "release", "bootstrap"},
                                Script{"package-windows", "windows-release", "windows-deps"}}) {
        const std::string name = std::string("scripts/") + script.name;
        for (const auto& c : cases) {
            SCOPED_TRACE(name + ": " + c.name);
            ScriptCopy copy(script);
            if (!c.kept.empty()) copy.keep_key(c.kept);
            const auto result = copy.run(c.args);
            if (c.refused == nullptr) {
                EXPECT_EQ(result.status, 127) << result.err;
                EXPECT_NE(
                    result.err.find(std::string("scripts/") + script.next_step + ": No such file"),
                    std::string::npos)
                    << result.err;
                continue;
            }
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_TRUE(result.err.starts_with(name + ": " + c.refused + "\n")) << result.err;
            // The exact commands to type instead.
            for (const std::string& command :
                 {"\n  " + name + " --preset release " +
                      "-DOV_RELEASE_KEY=$(cat ~/keys/oakvale-release.pub)\n",
                  "\n  " + name + " --preset dev\n"})
                EXPECT_NE(result.err.find(command), std::string::npos) << result.err;
        }
    }
}

}  // namespace
}  // namespace ov::package
