// Transfers from a folder: one file at a time, read in pieces into its sink when run() is
// called. The disk reads ahead on its own; running reads side by side gained nothing here.
#include <algorithm>
#include <optional>
#include <string>

#include "core/utf8_path.hpp"
#include "platform/files.hpp"
#include "updater/fetch/transfer_engines.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

namespace {

// Large enough that a read costs little per byte, small enough to stay in the processor cache.
constexpr std::size_t PIECE = std::size_t{256} << 10;

class FolderTransfers final : public TransferPool::Impl {
public:
    explicit FolderTransfers(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    bool has_room() const override { return !m_next; }
    std::size_t running() const override { return m_next ? 1 : 0; }

    void start(std::uint64_t id, std::string_view key, TransferSink& sink) override {
        m_next = Queued{id, std::string(key), &sink};
    }

    std::vector<TransferEnd> run() override {
        if (!m_next) return {};
        const Queued queued = std::move(*m_next);
        m_next.reset();
        std::vector<TransferEnd> ended;
        ended.push_back(copy(queued));
        return ended;
    }

    void cancel_all() override { m_next.reset(); }

private:
    struct Queued {
        std::uint64_t id = 0;
        std::string key;
        TransferSink* sink = nullptr;
    };

    TransferEnd copy(const Queued& queued) {
        if (auto checked = check_key(queued.key); !checked)
            return {queued.id, fail(std::move(checked).error())};
        const auto file = folder_file(m_folder, queued.key);
        const auto read_error = [&](Error error) {
            return TransferEnd{queued.id,
                               fail(std::move(error).with_context("read " + utf8_of(file)))};
        };
        auto input = platform::InputFile::open(file);
        if (!input) return read_error(std::move(input).error());
        if (m_piece.empty()) m_piece.resize(PIECE);
        // The size it had when opened, when known: no read is spent on finding the end. Bytes
        // that came later would belong to another version of the file, and the digest of what
        // was read decides either way.
        std::uint64_t left = input->size();
        const bool sized = left > 0;
        for (;;) {
            auto got = input->read(m_piece);
            if (!got) return read_error(std::move(got).error());
            if (*got == 0) return {queued.id, {}};
            if (!queued.sink->take(std::string_view(m_piece.data(), *got)))
                return {queued.id, fail("read " + utf8_of(file) + ": stopped"), true};
            left -= std::min<std::uint64_t>(left, *got);
            if (sized && left == 0) return {queued.id, {}};
        }
    }

    std::filesystem::path m_folder;
    std::optional<Queued> m_next;
    std::string m_piece;  // one buffer for every file
};

}  // namespace

std::unique_ptr<TransferPool::Impl> open_folder_transfers(const source::Folder& folder) {
    return std::make_unique<FolderTransfers>(folder.path);
}

}  // namespace ov
