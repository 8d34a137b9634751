// The release description's reader: required and optional members, a listed member given twice
// is an error, names in "shards" and "app" keep their later entry, other members are ignored.
#include <utility>

#include "updater/release/json_members.hpp"
#include "updater/release/release.hpp"

namespace ov {

namespace {

using json::Element;
using json::Need;
using json::Path;

// Serves builds and patches alike, so all three members are required in both: a patch's file
// without "size" is an error although the size is not used there.
Result<FileRef> read_file_ref(Element value, const Path& path) {
    auto found = json::members<3>(value, path, {"path", "sha256", "size"});
    if (!found) return fail(std::move(found).error());
    // The bindings follow the order of the names passed to members, not the order in the document;
    // the two lists must be changed together.
    const auto& [file_path, sha256, size] = *found;
    FileRef file;
    if (auto error = json::read_string(file_path, path.member("path"), file.path))
        return fail(*error);
    if (auto error = json::read_string(sha256, path.member("sha256"), file.sha256))
        return fail(*error);
    // The path grows by one frame at each level, so a size absent here can be reported as missing
    // member "app.x.patches[0].file.size".
    if (auto error = json::read_u64(size, path.member("size"), file.size)) return fail(*error);
    return file;
}

Result<Patch> read_patch(Element value, const Path& path) {
    auto found = json::members<2>(value, path, {"from", "file"});
    if (!found) return fail(std::move(found).error());
    const auto& [from, file] = *found;
    Patch patch;
    if (auto error = json::read_string(from, path.member("from"), patch.from)) return fail(*error);
    if (auto error =
            json::read_member(file, path.member("file"), patch.file, Need::required, read_file_ref))
        return fail(*error);
    return patch;
}

// A reader of an array whose items are read with read_item.
template <class T, class ReadItem>
auto array_of(ReadItem read_item) {
    // The lambda keeps its own copy of read_item, since the parameter is gone by the time
    // read_member calls it. It takes an element and a path because that is what read_member passes
    // to its reader.
    return [read_item](Element value, const Path& path) -> Result<std::vector<T>> {
        auto array = json::as_array(value, path);
        if (!array) return fail(std::move(array).error());
        std::vector<T> items;
        std::size_t index = 0;
        for (const Element item : *array) {
            // Items count from 0, as in the error texts. The temporary path lives until read_item
            // has returned, so frames below may point to it. The first bad item ends the whole
            // array.
            auto read = read_item(item, path.element(index++));
            if (!read) return fail(std::move(read).error());
            // emplace_back also converts: with T std::string and json::as_string, the view into
            // the parser's document becomes an owned string here.
            items.emplace_back(std::move(*read));
        }
        return items;
    };
}

// A reader of an object keyed by name: one entry per name, a later entry replacing an earlier.
template <class T, class ReadEntry>
auto named(ReadEntry read_entry) {
    return [read_entry](Element value, const Path& path) -> Result<std::map<std::string, T>> {
        auto object = json::as_object(value, path);
        if (!object) return fail(std::move(object).error());
        std::map<std::string, T> entries;
        for (const auto field : *object) {
            auto entry = read_entry(field.value, path.member(field.key));
            if (!entry) return fail(std::move(entry).error());
            // insert_or_assign makes the later entry win where insert would keep the first. An
            // earlier entry is still read in full, so an error in it fails the object even if a
            // later one has the same name.
            entries.insert_or_assign(std::string(field.key), std::move(*entry));
        }
        return entries;
    };
}

Result<AppBuild> read_app_build(Element value, const Path& path) {
    auto found = json::members<2>(value, path, {"file", "patches"});
    if (!found) return fail(std::move(found).error());
    const auto& [file, patches] = *found;
    AppBuild build;
    if (auto error =
            json::read_member(file, path.member("file"), build.file, Need::required, read_file_ref))
        return fail(*error);
    // Without "patches" the list stays empty. A null is not the same as absent: as_array refuses
    // it.
    if (auto error = json::read_member(patches, path.member("patches"), build.patches,
                                       Need::optional, array_of<Patch>(read_patch)))
        return fail(*error);
    return build;
}

Result<ShardRef> read_shard_ref(Element value, const Path& path) {
    auto found = json::members<2>(value, path, {"path", "sha256"});
    if (!found) return fail(std::move(found).error());
    const auto& [shard_path, sha256] = *found;
    ShardRef shard;
    if (auto error = json::read_string(shard_path, path.member("path"), shard.path))
        return fail(*error);
    if (auto error = json::read_string(sha256, path.member("sha256"), shard.sha256))
        return fail(*error);
    return shard;
}

Result<AssetsRef> read_assets(Element value, const Path& path) {
    auto found = json::members<3>(value, path, {"base", "shards", "prefetch"});
    if (!found) return fail(std::move(found).error());
    const auto& [base, shards, prefetch] = *found;
    AssetsRef assets;
    if (auto error = json::read_string(base, path.member("base"), assets.base, Need::optional))
        return fail(*error);
    if (auto error = json::read_member(shards, path.member("shards"), assets.shards, Need::required,
                                       named<ShardRef>(read_shard_ref)))
        return fail(*error);
    if (auto error = json::read_member(prefetch, path.member("prefetch"), assets.prefetch,
                                       Need::optional, array_of<std::string>(json::as_string)))
        return fail(*error);
    return assets;
}

}  // namespace

Result<Release> parse_release(std::string_view text) {
    // The elements and views below live in this parser; the readers copy every text they keep, so
    // the release can outlive it.
    simdjson::dom::parser parser;
    auto root = json::parse_document(parser, text);
    if (!root) return fail(std::move(root).error());
    // The document's own path has no parent and no name, so errors read "version", not ".version".
    const Path path;
    auto found = json::members<4>(*root, path, {"version", "min", "assets", "app"});
    if (!found) return fail(std::move(found).error());
    const auto& [version, min, assets, app] = *found;

    Release release;
    if (auto error = json::read_string(version, path.member("version"), release.version))
        return fail(*error);
    // A null "min" counts as absent and leaves release.min unset; for "version" a null is an
    // error.
    if (min && !min->is_null()) {
        std::string minimum;
        if (auto error = json::read_string(min, path.member("min"), minimum)) return fail(*error);
        release.min = std::move(minimum);
    }
    if (auto error = json::read_member(assets, path.member("assets"), release.assets,
                                       Need::required, read_assets))
        return fail(*error);
    // Without "app" the map stays empty and parsing still succeeds.
    if (auto error = json::read_member(app, path.member("app"), release.app, Need::optional,
                                       named<AppBuild>(read_app_build)))
        return fail(*error);
    return release;
}

}  // namespace ov
