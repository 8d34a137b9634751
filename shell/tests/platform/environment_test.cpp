#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ov::platform {
namespace {

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Environment, LocalAppDataFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::filesystem::path folder;
    };
    const std::vector<Case> cases{
        {"/x/data", "/home/p", "/x/data"},
        {std::nullopt, "/home/p", "/home/p/.local/share"},
        {"", "/home/p", "/home/p/.local/share"},
        // A relative path is not a valid value: ignored.
        {"data", "/home/p", "/home/p/.local/share"},
        {"./data", "/home/p", "/home/p/.local/share"},
        {"~/data", "/home/p", "/home/p/.local/share"},
        {"data", std::nullopt, "."},
        {std::nullopt, "", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        const ScopedVariable xdg("XDG_DATA_HOME", c.xdg);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(local_app_data_dir(), c.folder);
    }
}

}  // namespace
}  // namespace ov::platform
