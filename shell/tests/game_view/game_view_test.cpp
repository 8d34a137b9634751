/*
 * Drives the game view against a fake window and fake framebuffers and checks what it prints,
 * paints and releases. Starting the view prints one line, takes a framebuffer from the window and
 * paints a first frame; resizing only stores a size, and the next paint applies it, fills the
 * pixels and presents them. The fakes write what happened into one Presenter owned by the window,
 * so tests can still read it when a framebuffer is gone. The window has to outlive the view, and
 * so each test declares it first.
 */
#include "game_view/game_view.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace ov {
namespace {

// What the fake framebuffers of one window did, kept after they are gone.
struct Presenter {
    // Holds every size asked for, refused ones too, because it is recorded before the failure
    // switch is looked at.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    int presents = 0;
    // Goes up in the constructor and down in the destructor of a framebuffer, so zero means that
    // the view let go of all of them.
    int alive = 0;
    int created = 0;
    bool fail_size = false;
    bool fail_present = false;
    // Shared by all framebuffers of the window, so the last picture can be read whichever one drew
    // it.
    std::vector<std::uint32_t> pixels;
    std::uint32_t width = 0;
    int last_owner = 0;  // which framebuffer (1, 2, ...) drew last
};

class FakeFramebuffer final : public platform::Framebuffer {
public:
    FakeFramebuffer(Presenter& presenter, int id) : m_presenter(presenter), m_id(id) {
        ++m_presenter.alive;
    }
    ~FakeFramebuffer() override { --m_presenter.alive; }
    Result<void> set_size(std::uint32_t width, std::uint32_t height) override {
        m_presenter.sizes.emplace_back(width, height);
        m_presenter.last_owner = m_id;
        if (m_presenter.fail_size) return fail("too big");
        m_presenter.width = width;
        // The whole buffer is refilled at each size, so rows of an earlier frame cannot pass for
        // newly painted ones. The width is widened first so that the product is not computed in 32
        // bits.
        m_presenter.pixels.assign(std::size_t{width} * height, 0xFFFFFFFF);
        return {};
    }
    std::span<std::uint32_t> pixels() override { return m_presenter.pixels; }
    Result<void> present() override {
        // Counted before the failure switch, so presents is the number of attempts and not of
        // successes.
        ++m_presenter.presents;
        if (m_presenter.fail_present) return fail("lost");
        return {};
    }

private:
    Presenter& m_presenter;
    int m_id;
};

class FakeWindow final : public platform::Window {
public:
    platform::PhysicalSize size{800, 600};
    bool fail_create = false;
    Presenter presenter;

    platform::PhysicalSize client_size() const override { return size; }
    double scale_factor() const override { return 1; }
    bool minimised() const override { return false; }
    void request_redraw() override {}
    void focus() override {}
    void unminimise() override {}
    void set_always_on_top(bool) override {}
    Result<std::unique_ptr<platform::Framebuffer>> create_framebuffer() override {
        if (fail_create) return fail("no device context");
        // The counter gives the ids 1, 2 and so on. A refused creation returns earlier and uses up
        // no id.
        return std::make_unique<FakeFramebuffer>(presenter, ++presenter.created);
    }
};

PlayRequest request_with(Json ticket, Json opts = Json::object()) {
    return {.assets_dir = "assets", .ticket = std::move(ticket), .opts = std::move(opts)};
}

// Starts the view without a ticket, leaving its start line out of the test's output.
Result<void> start_quietly(GameView& view, FakeWindow& window) {
    testing::internal::CaptureStdout();
    auto started = view.start(window, request_with(nullptr));
    testing::internal::GetCapturedStdout();
    return started;
}

// The rows painted in the band colour; fails when a row is not one colour of the two.
std::set<std::uint32_t> band_rows(const Presenter& presenter) {
    std::set<std::uint32_t> rows;
    // The height is worked out from the pixel count, which needs a width above zero: a framebuffer
    // must have accepted a size before this is called.
    const std::uint32_t height =
        static_cast<std::uint32_t>(presenter.pixels.size() / presenter.width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto row =
            std::span(presenter.pixels).subspan(std::size_t{y} * presenter.width, presenter.width);
        EXPECT_THAT(row, testing::Each(row.front())) << "row " << y;
        EXPECT_THAT(row.front(), testing::AnyOf(GameView::BAND, GameView::BACKGROUND));
        if (row.front() == GameView::BAND) rows.insert(y);
    }
    return rows;
}

// Both ends are included, so 31 to 69 gives 39 rows.
std::set<std::uint32_t> rows_from_to(std::uint32_t first, std::uint32_t last) {
    std::set<std::uint32_t> rows;
    for (std::uint32_t y = first; y <= last; ++y)
        rows.insert(y);
    return rows;
}

TEST(GameView, StartLineSaysWhetherThereIsATicketAndPrintsTheOptions) {
    struct Case {
        Json ticket;
        Json opts;
        std::string line;
    };
    // The ticket is "ok" when the JSON is an object with the key "ticket", even if its value is
    // null; a bare string or an array holding that word does not count. The options are printed as
    // compact JSON with sorted keys, so "z" before "a" comes out as "a" before "z".
    const std::vector<Case> cases{
        {Json(nullptr), Json::object(), "[game] start: ticket none opts {}"},
        {Json("abc"), Json(nullptr), "[game] start: ticket none opts null"},
        {Json::array({"ticket"}), Json::object(), "[game] start: ticket none opts {}"},
        {Json{{"error", "x"}}, Json{{"test", true}},
         "[game] start: ticket none opts {\"test\":true}"},
        {Json{{"ticket", nullptr}}, Json::object(), "[game] start: ticket ok opts {}"},
        {Json{{"ticket", "t-1"}}, Json{{"z", 1}, {"a", Json::array({1, "b"})}},
         "[game] start: ticket ok opts {\"a\":[1,\"b\"],\"z\":1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(game_start_line(request_with(c.ticket, c.opts)), c.line);

    FakeWindow window;
    GameView view;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(view.start(window, request_with(Json{{"ticket", "t"}}, Json{{"test", true}})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[game] start: ticket ok opts {\"test\":true}\n");
}

// Standard output pointed at /dev/full for the object's life: every write to it fails, as when
// a windowed program's output goes nowhere.
class FailingStdout {
public:
    FailingStdout() {
        // Text still buffered belongs to the real output and has to be written before the
        // descriptor is switched, or it would be lost.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        // Descriptor 1 now refers to /dev/full by itself, so the extra descriptor is no longer
        // needed.
        close(full);
    }
    ~FailingStdout() {
        // What is left in the buffer is flushed while output still fails, so that it does not turn
        // up on the real output. The error flag is then cleared, or stdout would go on reporting
        // the old failure.
        std::fflush(stdout);
        std::clearerr(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    FailingStdout(const FailingStdout&) = delete;
    FailingStdout& operator=(const FailingStdout&) = delete;

private:
    int m_saved = -1;
};

TEST(GameView, StartsWhenItsLineCannotBeWritten) {
    FakeWindow window;
    GameView view;
    // Longer than the output buffer, so that the write is tried at once.
    const Json opts = {{"level", std::string(20000, 'x')}};
    // Begins as a failure, so the checks below cannot pass unless start really returned success.
    Result<void> started = fail("not started");
    bool threw = false;
    {
        FailingStdout no_output;  // a failure reported in here would be lost
        // Both outcomes are carried out of the block in variables and checked once output works
        // again.
        try {
            started = view.start(window, request_with(Json{{"ticket", "t"}}, opts));
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(started);
    // The first frame was still painted after the failed write.
    EXPECT_EQ(window.presenter.presents, 1);
}

TEST(GameView, PaintsTheBandRowsForEachHeight) {
    struct Case {
        std::uint32_t height;
        std::set<std::uint32_t> band;
    };
    // The band reaches 19 rows either side of row height / 2 and is cut at the edges. For 100 the
    // middle is 50, giving 31 to 69; for 41 it is 20, giving 1 to 39. For 20 the middle is 10, so
    // -9 to 29 is cut to 0 to 19.
    const std::vector<Case> cases{
        {100, rows_from_to(31, 69)},
        {40, rows_from_to(1, 39)},
        {41, rows_from_to(1, 39)},
        {900, rows_from_to(431, 469)},
        {39, rows_from_to(0, 38)},
        {20, rows_from_to(0, 19)},
        {1, {0}},
    };
    FakeWindow window;
    GameView view;
    ASSERT_TRUE(start_quietly(view, window));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // Three pixels to a row are enough to notice a row that is painted only in part.
        view.resize(3, c.height);
        view.paint();
        EXPECT_EQ(window.presenter.sizes.back(), std::make_pair(3u, c.height));
        EXPECT_EQ(band_rows(window.presenter), c.band);
    }
}

TEST(GameView, ZeroSizesAreStoredAsOne) {
    FakeWindow window;
    // A window without any area still gets a frame of one by one pixel, as each side is raised to
    // at least one separately.
    window.size = {0, 0};
    GameView view;
    ASSERT_TRUE(start_quietly(view, window));
    EXPECT_EQ(window.presenter.sizes.back(), std::make_pair(1u, 1u));
    EXPECT_EQ(window.presenter.presents, 1);
    view.resize(0, 300);
    view.paint();
    EXPECT_EQ(window.presenter.sizes.back(), std::make_pair(1u, 300u));
}

TEST(GameView, StopReleasesTheSurfaceAndLaterPaintsDrawNothing) {
    FakeWindow window;
    GameView view;
    view.resize(10, 10);  // resize works before any start
    view.paint();
    EXPECT_TRUE(window.presenter.sizes.empty());
    ASSERT_TRUE(start_quietly(view, window));
    // After this the view has no surface, so the resize and paint below reach no framebuffer. The
    // single present counted at the end is the one made by start.
    view.stop();
    EXPECT_EQ(window.presenter.alive, 0);
    const auto sizes = window.presenter.sizes.size();
    view.resize(50, 50);
    view.paint();
    EXPECT_EQ(window.presenter.sizes.size(), sizes);
    EXPECT_EQ(window.presenter.presents, 1);
}

TEST(GameView, StartingTwiceKeepsOnlyTheSecondSurface) {
    FakeWindow window;
    GameView view;
    ASSERT_TRUE(start_quietly(view, window));
    ASSERT_TRUE(start_quietly(view, window));
    EXPECT_EQ(window.presenter.created, 2);
    EXPECT_EQ(window.presenter.alive, 1);
    view.paint();
    // Shows that the paint went to the new framebuffer and not just that the old one was
    // destroyed.
    EXPECT_EQ(window.presenter.last_owner, 2);
}

TEST(GameView, AFailedStartNamesThePresenterAndKeepsThePreviousSurface) {
    FakeWindow window;
    GameView view;
    // One capture covers both starts. Only the first line appears, so a start that fails to get
    // its framebuffer prints nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(view.start(window, request_with(nullptr)));
    window.fail_create = true;
    window.size = {640, 480};
    const auto started = view.start(window, request_with(Json{{"ticket", 1}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[game] start: ticket none opts {}\n");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().long_form(), "framebuffer: no device context");
    EXPECT_EQ(window.presenter.alive, 1);
    view.paint();
    // The failed start had already taken over the window's new size, and the framebuffer from the
    // first start is painted at it.
    EXPECT_EQ(window.presenter.sizes.back(), std::make_pair(640u, 480u));
}

TEST(GameView, FailuresWhilePaintingSkipTheFrame) {
    FakeWindow window;
    GameView view;
    ASSERT_TRUE(start_quietly(view, window));
    // When the size is refused the paint ends before presenting, so the count stays at the one
    // from start.
    window.presenter.fail_size = true;
    view.paint();
    EXPECT_EQ(window.presenter.presents, 1);
    window.presenter.fail_size = false;
    window.presenter.fail_present = true;
    view.paint();
    view.paint();
    // One present from start and two failed attempts. A failed present does not drop the surface,
    // so the second paint tries again.
    EXPECT_EQ(window.presenter.presents, 3);
}

}  // namespace
}  // namespace ov
