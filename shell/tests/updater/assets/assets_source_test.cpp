// Where a release's assets come from, by its "base" and the release's own source.
#include "updater/assets/assets_source.hpp"

#include <gtest/gtest.h>

namespace ov {
namespace {

std::string describe(const UpdateSource& source) {
    if (const auto* http = std::get_if<source::Http>(&source)) return "http " + http->base_url;
    return "folder " + std::get<source::Folder>(source).path.string();
}

TEST(AssetsSource, FollowsTheBaseFromAFolderRelease) {
    const UpdateSource release = source::Folder{"/srv/channel"};
    const struct {
        std::string base;
        std::string source;
    } cases[] = {
        {"", "folder /srv/channel"},
#ifdef _WIN32
        // with Windows' separators
        {"assets/", "folder /srv/channel\\assets\\"},
        {"assets/stable", "folder /srv/channel\\assets\\stable"},
        {"file:x", "folder /srv/channel\\file:x"},  // no "://": relative
        {"C:/mnt/assets", "folder C:\\mnt\\assets"},
        {"D:\\assets", "folder D:\\assets"},
        {"/mnt/assets", "folder \\mnt\\assets"},
        {"file:///mnt/assets", "folder \\\\\\mnt\\assets"},
#else
        {"assets/", "folder /srv/channel/assets/"},
        {"assets/stable", "folder /srv/channel/assets/stable"},
        {"file:x", "folder /srv/channel/file:x"},  // no "://": relative
        {"/mnt/assets", "folder /mnt/assets"},
        {"file:///mnt/assets", "folder ///mnt/assets"},
#endif
        {"http://127.0.0.1:8080/a", "http http://127.0.0.1:8080/a/"},
        {"https://cdn.example/", "http https://cdn.example/"},
    };
    for (const auto& c : cases) {
        const auto source = resolve_assets_source(c.base, release);
        ASSERT_TRUE(source) << c.base;
        EXPECT_EQ(describe(*source), c.source) << c.base;
    }
}

TEST(AssetsSource, FollowsTheBaseFromAnHttpRelease) {
    const auto release = open_source("http://127.0.0.1:9/channel/");
    ASSERT_TRUE(release);
    const auto& release_agent = std::get<source::Http>(*release).agent;
    const struct {
        std::string base;
        std::string source;
        bool same_agent;
    } cases[] = {
        {"", "http http://127.0.0.1:9/channel/", true},
        {"assets/", "http http://127.0.0.1:9/channel/assets/", false},
        {"assets", "http http://127.0.0.1:9/channel/assets/", false},
        {"https://cdn.example/a", "http https://cdn.example/a/", false},
#ifdef _WIN32
        {"/mnt/assets", "folder \\mnt\\assets", false},
        {"C:/mnt/assets", "folder C:\\mnt\\assets", false},
#else
        {"/mnt/assets", "folder /mnt/assets", false},
#endif
    };
    for (const auto& c : cases) {
        const auto source = resolve_assets_source(c.base, *release);
        ASSERT_TRUE(source) << c.base;
        EXPECT_EQ(describe(*source), c.source) << c.base;
        if (const auto* http = std::get_if<source::Http>(&*source)) {
            ASSERT_TRUE(http->agent) << c.base;
            EXPECT_EQ(http->agent == release_agent, c.same_agent) << c.base;
        }
    }
}

}  // namespace
}  // namespace ov
