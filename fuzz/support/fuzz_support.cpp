#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace ov::fuzz {

std::vector<std::string_view> split_parts(std::string_view input, std::size_t n) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < n) {
        const auto at = input.find(PART_SEPARATOR);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + PART_SEPARATOR.size());
    }
    parts.push_back(input);
    parts.resize(n);
    return parts;
}

// The sanitizers' report channel, where they are linked in (the fuzz build): libFuzzer's
// -close_fd_mask=2 discards stderr and points that channel at its own log instead.
extern "C" [[gnu::weak]] void __sanitizer_report_error_summary(const char* text);

void property_broken(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "fuzz: property broken at %s:%d: %s", file, line, condition);
    if (__sanitizer_report_error_summary != nullptr)
        __sanitizer_report_error_summary(text);
    else
        std::fprintf(stderr, "%s\n", text);
    std::abort();
}

namespace {

// OV_FUZZ_SCRATCH names the folder (scripts/fuzz gives each target its own; in CI's check, one
// whose absolute path is the same in every checkout): the targets pass its path to the readers,
// whose comparisons of it reach the engine's table of recent comparisons, so a path that changed
// from run to run (a process id, the checkout's folder) would change the inputs the same seed
// explores.
std::filesystem::path scratch_path() {
    if (const char* named = std::getenv("OV_FUZZ_SCRATCH"); named != nullptr && *named != '\0')
        return named;
    return std::filesystem::temp_directory_path() / ("ov-fuzz-" + std::to_string(getpid()));
}

struct ScratchFolder {
    std::filesystem::path path = scratch_path();
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Accepts every value; keeps the first error's text.
class Validator final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t& literal) override {
        // An integer beyond 64 bits reaches here as a double. RFC 8259 lets a reader limit the
        // range of numbers, and simdjson refuses these.
        wide_integer = wide_integer || literal.find_first_of(".eE") == string_t::npos;
        return true;
    }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        message = error.what();
        return false;
    }

    std::string message;
    bool too_deep = false;
    bool wide_integer = false;

private:
    // simdjson's default depth: deeper texts are valid JSON that our readers may refuse.
    static constexpr std::size_t MOST_DEPTH = 1024;

    bool enter() {
        too_deep = too_deep || ++m_depth > MOST_DEPTH;
        return !too_deep;
    }
    bool leave() {
        --m_depth;
        return true;
    }
    std::size_t m_depth = 0;
};

}  // namespace

const std::filesystem::path& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path;
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) property_broken("the scratch file is written", __FILE__, __LINE__);
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

StrictJson strict_json(std::string_view text) {
    // nlohmann's reader takes a NUL byte for the end of the text and ignores the rest; no JSON
    // text holds one (outside strings it is no token, inside them a control character).
    if (text.find('\0') != std::string_view::npos) return StrictJson::invalid;
    // A reader may ignore a leading byte order mark or refuse it (RFC 8259, 8.1); nlohmann's
    // ignores it.
    if (text.starts_with("\xEF\xBB\xBF")) return StrictJson::unknown;
    Validator validator;
    if (nlohmann::json::sax_parse(text, &validator))
        return validator.wide_integer ? StrictJson::unknown : StrictJson::valid;
    if (validator.too_deep || validator.message.find("number overflow") != std::string::npos)
        return StrictJson::unknown;
    return StrictJson::invalid;
}

std::string dev_secret_key_text() {
    return OV_DEV_SECRET_KEY;
}

std::string dev_public_key_text() {
    return OV_DEV_PUBLIC_KEY;
}

}  // namespace ov::fuzz
