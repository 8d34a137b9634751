#include "patch_diff.hpp"

#include <divsufsort.h>
#include <divsufsort64.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "updater/self_update/apply_patch.hpp"
#include "zstd_frame.hpp"

namespace ov::release_tool {

namespace {

using Pos = std::int64_t;

struct Match {
    Pos pos = 0;
    Pos length = 0;
};

Pos common_prefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    return std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
           a.begin();
}

// The longest matches of any text in old, through old's suffix array (32-bit positions for
// files below 2 GiB, 64-bit beyond).
template <class Index>
class SuffixMatcher {
public:
    explicit SuffixMatcher(std::string_view old) : m_old(old), m_suffixes(old.size()) {}

    bool sort();
    Match longest(std::string_view target) const;

private:
    std::string_view m_old;
    std::vector<Index> m_suffixes;
};

template <>
bool SuffixMatcher<saidx_t>::sort() {
    const auto* text = reinterpret_cast<const sauchar_t*>(m_old.data());
    return divsufsort(text, m_suffixes.data(), static_cast<saidx_t>(m_old.size())) == 0;
}

template <>
bool SuffixMatcher<saidx64_t>::sort() {
    const auto* text = reinterpret_cast<const sauchar_t*>(m_old.data());
    return divsufsort64(text, m_suffixes.data(), static_cast<saidx64_t>(m_old.size())) == 0;
}

template <class Index>
Match SuffixMatcher<Index>::longest(std::string_view target) const {
    if (m_suffixes.empty()) return {};
    std::size_t first = 0;
    std::size_t last = m_suffixes.size() - 1;
    // Narrow down to the two neighbouring suffixes between which the target sorts.
    while (last - first >= 2) {
        const std::size_t middle = first + (last - first) / 2;
        const std::string_view suffix = m_old.substr(static_cast<std::size_t>(m_suffixes[middle]));
        const std::size_t n = std::min(suffix.size(), target.size());
        if (std::memcmp(suffix.data(), target.data(), n) < 0)
            first = middle;
        else
            last = middle;
    }
    const Pos at_first = static_cast<Pos>(m_suffixes[first]);
    const Pos at_last = static_cast<Pos>(m_suffixes[last]);
    const Pos first_length =
        common_prefix(m_old.substr(static_cast<std::size_t>(at_first)), target);
    const Pos last_length = common_prefix(m_old.substr(static_cast<std::size_t>(at_last)), target);
    return first_length > last_length ? Match{at_first, first_length} : Match{at_last, last_length};
}

void append_u64_le(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bytes a seek of this size needs beyond its zero bytes.
Pos seek_bytes(Pos distance) {
    const auto magnitude = static_cast<std::uint64_t>(distance < 0 ? -distance : distance);
    return static_cast<Pos>((std::bit_width(magnitude) + 7) / 8);
}

// Builds the records, choosing each record's extent as bsdiff does: a match is taken when it
// is longer than what the current alignment already gives by more than the tuning's margin,
// and the approximate (diff) runs around it are extended forwards and backwards while more
// than half of their bytes agree.
template <class Index>
class RecordWriter {
public:
    RecordWriter(std::string_view old, std::string_view new_bytes,
                 const SuffixMatcher<Index>& matcher, RecordTuning tuning)
        : m_old(old), m_new(new_bytes), m_matcher(matcher), m_tuning(tuning) {}

    std::string run();

private:
    bool agrees(Pos old_at, Pos new_at) const {
        return old_at >= 0 && old_at < old_size() && m_old[old_at] == m_new[new_at];
    }
    Pos old_size() const { return static_cast<Pos>(m_old.size()); }
    Pos new_size() const { return static_cast<Pos>(m_new.size()); }

    void find_next_match();
    bool worth_a_record() const;
    Pos forward_extension() const;
    Pos backward_extension() const;
    void emit_record();

    std::string_view m_old;
    std::string_view m_new;
    const SuffixMatcher<Index>& m_matcher;
    RecordTuning m_tuning;
    std::string m_out;
    Pos m_scan = 0;
    Match m_match;
    Pos m_last_scan = 0;
    Pos m_last_pos = 0;
    Pos m_last_offset = 0;
    Pos m_old_score = 0;
};

template <class Index>
std::string RecordWriter<Index>::run() {
    m_out.reserve(m_new.size() + m_new.size() / 16 + PATCH_CONTROL_SIZE);
    while (m_scan < new_size()) {
        find_next_match();
        if (m_match.length != m_old_score || m_scan == new_size()) emit_record();
    }
    return std::move(m_out);
}

// Whether the match found at the scan is clearly better than continuing with the current
// alignment, whose agreeing bytes over the match's length are the old score.
template <class Index>
bool RecordWriter<Index>::worth_a_record() const {
    if (m_match.length == m_old_score) return m_match.length != 0;
    const Pos change = m_match.pos - m_scan - m_last_offset;
    return m_match.length >
           m_old_score + m_tuning.margin + m_tuning.margin_per_seek_byte * seek_bytes(change);
}

// Moves the scan to the next place where a match of old is clearly better than continuing
// with the current alignment (old position = new position + last offset).
template <class Index>
void RecordWriter<Index>::find_next_match() {
    m_old_score = 0;
    m_scan += m_match.length;
    for (Pos scored = m_scan; m_scan < new_size(); ++m_scan) {
        m_match = m_matcher.longest(m_new.substr(static_cast<std::size_t>(m_scan)));
        for (; scored < m_scan + m_match.length; ++scored)
            if (agrees(scored + m_last_offset, scored)) ++m_old_score;
        if (worth_a_record()) break;
        if (agrees(m_scan + m_last_offset, m_scan)) --m_old_score;
    }
}

// How far the diff run from the last match reaches forwards.
template <class Index>
Pos RecordWriter<Index>::forward_extension() const {
    Pos same = 0, best_same = 0, length = 0;
    for (Pos i = 0; m_last_scan + i < m_scan && m_last_pos + i < old_size();) {
        if (m_old[m_last_pos + i] == m_new[m_last_scan + i]) ++same;
        ++i;
        if (same * 2 - i > best_same * 2 - length) {
            best_same = same;
            length = i;
        }
    }
    return length;
}

// How far the diff run before the new match reaches backwards.
template <class Index>
Pos RecordWriter<Index>::backward_extension() const {
    if (m_scan >= new_size()) return 0;
    Pos same = 0, best_same = 0, length = 0;
    for (Pos i = 1; m_scan >= m_last_scan + i && m_match.pos >= i; ++i) {
        if (m_old[m_match.pos - i] == m_new[m_scan - i]) ++same;
        if (same * 2 - i > best_same * 2 - length) {
            best_same = same;
            length = i;
        }
    }
    return length;
}

template <class Index>
void RecordWriter<Index>::emit_record() {
    Pos forward = forward_extension();
    Pos backward = backward_extension();
    if (m_last_scan + forward > m_scan - backward) {
        // The two runs overlap: split the overlap where the most bytes agree.
        const Pos overlap = (m_last_scan + forward) - (m_scan - backward);
        Pos score = 0, best_score = 0, split = 0;
        for (Pos i = 0; i < overlap; ++i) {
            if (m_new[m_last_scan + forward - overlap + i] ==
                m_old[m_last_pos + forward - overlap + i])
                ++score;
            if (m_new[m_scan - backward + i] == m_old[m_match.pos - backward + i]) --score;
            if (score > best_score) {
                best_score = score;
                split = i + 1;
            }
        }
        forward += split - overlap;
        backward -= split;
    }
    Pos copy = (m_scan - backward) - (m_last_scan + forward);
    if (copy <= m_tuning.short_literal && m_last_pos + forward + copy <= old_size()) {
        forward += copy;
        copy = 0;
    }
    const Pos seek = (m_match.pos - backward) - (m_last_pos + forward);
    append_u64_le(m_out, static_cast<std::uint64_t>(forward));
    append_u64_le(m_out, static_cast<std::uint64_t>(copy));
    append_u64_le(m_out, seek < 0 ? PATCH_SEEK_NEGATIVE | static_cast<std::uint64_t>(-seek)
                                  : static_cast<std::uint64_t>(seek));
    for (Pos i = 0; i < forward; ++i)
        m_out.push_back(static_cast<char>(static_cast<unsigned char>(m_new[m_last_scan + i]) -
                                          static_cast<unsigned char>(m_old[m_last_pos + i])));
    m_out.append(m_new.substr(static_cast<std::size_t>(m_last_scan + forward),
                              static_cast<std::size_t>(copy)));
    m_last_scan = m_scan - backward;
    m_last_pos = m_match.pos - backward;
    m_last_offset = m_match.pos - m_scan;
}

template <class Index, class Body>
Result<std::string> run_with_index(std::string_view old, const Body& body) {
    SuffixMatcher<Index> matcher(old);
    if (!old.empty() && !matcher.sort()) return fail("suffix sorting failed");
    return body(matcher);
}

// Runs body with old's suffix matcher: 32-bit positions for files below 2 GiB, 64-bit beyond.
template <class Body>
Result<std::string> with_matcher(std::string_view old, const Body& body) {
    try {
        if (old.size() < static_cast<std::size_t>(std::numeric_limits<saidx_t>::max()))
            return run_with_index<saidx_t>(old, body);
        return run_with_index<saidx64_t>(old, body);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to compare the two files");
    }
}

// Classic bsdiff first; then lower margins that grow with the seek's size: with Zstandard a
// record's control block costs more than with bzip2 where records are many, and a far seek
// more than a near one.
constexpr std::array PATCH_TUNINGS{
    RecordTuning{},
    RecordTuning{.margin = 4, .margin_per_seek_byte = 3, .short_literal = 4},
    RecordTuning{.margin = 3, .margin_per_seek_byte = 4, .short_literal = 4},
};

}  // namespace

std::span<const RecordTuning> patch_tunings() {
    return PATCH_TUNINGS;
}

Result<std::string> diff_records(std::string_view old, std::string_view new_bytes,
                                 RecordTuning tuning) {
    return with_matcher(old, [&](const auto& matcher) -> Result<std::string> {
        return RecordWriter(old, new_bytes, matcher, tuning).run();
    });
}

Result<std::string> make_patch(std::string_view old, std::string_view new_bytes) {
    return with_matcher(old, [&](const auto& matcher) -> Result<std::string> {
        std::string smallest;
        for (const RecordTuning& tuning : PATCH_TUNINGS) {
            const std::string records = RecordWriter(old, new_bytes, matcher, tuning).run();
            auto frame = compress_frame(records, ZSTD_maxCLevel(), /*long_distance=*/true);
            if (!frame) return fail(frame.error());
            if (smallest.empty() || frame->size() < smallest.size()) smallest = std::move(*frame);
        }
        return smallest;
    });
}

}  // namespace ov::release_tool
