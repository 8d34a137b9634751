// The asset index file, through AssetIndex::read (what the asset sync calls on every start).
//
// Properties: a text the strict reference parser refuses is refused; a valid one is read exactly
// when it is one object whose members are all strings (a name given twice included), and then holds
// those members (of a name given twice, the later value) in byte order of the names; writing the
// index back gives a text that reads as the same index.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "fuzz_support.hpp"
#include "updater/assets/asset_index.hpp"

namespace {

using Entries = std::map<std::string, std::string>;

std::optional<Entries> reference(std::string_view text) {
    // Every member's value is looked at as it is read: of a name given twice the document keeps
    // only the later value, and an earlier one that is not a string refuses the index too.
    using Event = nlohmann::json::parse_event_t;
    bool all_strings = true;
    const auto document = nlohmann::json::parse(
        text,
        [&all_strings](int depth, Event event, nlohmann::json& value) {
            const bool member_value =
                event == Event::value || event == Event::object_end || event == Event::array_end;
            if (depth == 1 && member_value && !value.is_string()) all_strings = false;
            return true;
        },
        /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object() || !all_strings) return {};
    Entries entries;
    for (const auto& [name, value] : document.items())
        entries[name] = value.get<std::string>();
    return entries;
}

std::optional<Entries> entries_of(const std::optional<ov::AssetIndex>& index) {
    if (!index) return {};
    Entries entries;
    std::string previous;
    bool first = true;
    index->for_each([&](std::string_view path, std::string_view digest) {
        OV_FUZZ_CHECK(first || previous < path);
        first = false;
        previous = path;
        entries.emplace(path, digest);
    });
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ov::fuzz::as_text(data, size);
    const auto file = ov::fuzz::scratch_folder() / "index.json";
    ov::fuzz::write_bytes(file, text);

    const auto index = ov::AssetIndex::read(file);
    const auto entries = entries_of(index);

    const auto strict = ov::fuzz::strict_json(text);
    if (strict == ov::fuzz::StrictJson::invalid) OV_FUZZ_CHECK(!index);
    if (strict == ov::fuzz::StrictJson::valid) OV_FUZZ_CHECK(entries == reference(text));
    if (index) {
        std::string written;
        index->write_json(written);
        ov::fuzz::write_bytes(file, written);
        OV_FUZZ_CHECK(entries_of(ov::AssetIndex::read(file)) == entries);
    }
    return 0;
}
