// The manifest's order and its rule for a path listed more than once.
#include "updater/assets/manifest.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ov {
namespace {

TEST(Manifest, SealedFilesAreInPathOrderAndTheLastAddedPathWins) {
    Manifest manifest;
    const std::vector<std::pair<std::string, std::string>> added = {
        {"m/b", "1"}, {"m/a", "1"}, {"z", "1"},   {"m/b", "2"},
        {"B", "1"},   {"m/b", "3"}, {"m/a", "2"},
    };
    for (const auto& [path, digest] : added)
        manifest.add(path, digest.size(), digest);
    manifest.seal();
    std::vector<std::string> order;
    for (const auto& file : manifest.files())
        order.push_back(std::string(file.path) + "=" + std::string(file.sha256));
    EXPECT_EQ(order, (std::vector<std::string>{"B=1", "m/a=2", "m/b=3", "z=1"}));
    ASSERT_TRUE(manifest.find("m/b"));
    EXPECT_EQ(manifest.find("m/b")->sha256, "3");
    EXPECT_FALSE(manifest.find("m"));

    manifest.clear();
    manifest.seal();
    EXPECT_EQ(manifest.size(), 0u);
}

TEST(Manifest, FilesViewingASharedTextOutliveItsOtherOwners) {
    Manifest manifest;
    {
        auto text = std::make_shared<std::string>("pic/a.png" + std::string(64, 'e'));
        const std::string_view view = *text;
        manifest.add_viewing(view.substr(0, 9), 7, view.substr(9));
        manifest.share(text);
        manifest.share(text);  // shared once
        manifest.add("pic/0.png", 1, "d");
    }
    manifest.seal();
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest.files()[1].path, "pic/a.png");
    EXPECT_EQ(manifest.files()[1].sha256, std::string(64, 'e'));
}

}  // namespace
}  // namespace ov
