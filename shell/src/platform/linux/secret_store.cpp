#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string_view>

#include "platform/secret_store.hpp"

namespace ov::platform {

namespace {

// How long the Secret Service may take to answer a first call, D-Bus activation included. Its
// own calls then use libsecret's defaults.
constexpr int REACH_TIMEOUT_MS = 3000;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<SecretSchema, SchemaUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Takes ownership of a GError (which may be null) and turns it into an error value.
Error take_error(GError* raw, std::string_view fallback) {
    if (raw == nullptr) return Error(std::string(fallback));
    g_dbus_error_strip_remote_error(raw);
    Error error(raw->message);
    g_error_free(raw);
    return error;
}

// D-Bus carries only valid UTF-8 without NUL bytes; anything else would abort inside GLib.
bool is_dbus_text(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

Result<void> check_texts(const SecretQuery& query, std::string_view label = {}) {
    bool valid = is_dbus_text(query.schema) && is_dbus_text(label);
    for (const auto& [name, value] : query.attributes)
        valid = valid && is_dbus_text(name) && is_dbus_text(value);
    if (!valid) return fail("a secret store attribute is not valid UTF-8");
    return {};
}

// A session bus that goes away must not end the process (GLib's default for the shared
// connection is to raise SIGTERM).
Result<void> check_session_bus() {
    GError* raw = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus) return fail(take_error(raw, "no session bus"));
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    // libsecret's own calls wait without limit while the bus starts the service or while a
    // hung service does not answer, so one bounded call goes first.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
        REACH_TIMEOUT_MS, nullptr, &raw);
    if (reply == nullptr) return fail(take_error(raw, "no answer"));
    g_variant_unref(reply);
    return {};
}

Result<GPtr<SecretService>> reach_service() {
    if (auto bus = check_session_bus(); !bus)
        return fail(bus.error().with_context("cannot reach the Secret Service"));
    GError* raw = nullptr;
    GPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!service)
        return fail(take_error(raw, "no service").with_context("cannot reach the Secret Service"));
    return service;
}

SchemaPtr make_schema(const SecretQuery& query) {
    HashTablePtr names(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& attribute : query.attributes)
        g_hash_table_insert(names.get(), const_cast<char*>(attribute.first.c_str()),
                            GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    return SchemaPtr(secret_schema_newv(query.schema.c_str(), SECRET_SCHEMA_NONE, names.get()));
}

// Borrows the query's strings: it must outlive the table.
HashTablePtr attribute_table(const SecretQuery& query) {
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : query.attributes)
        g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()),
                            const_cast<char*>(value.c_str()));
    return table;
}

// Every matching item, locked or not. Without SECRET_SEARCH_UNLOCK nothing is ever prompted.
Result<ItemListPtr> search(SecretService* service, const SecretQuery& query) {
    const SchemaPtr schema = make_schema(query);
    const HashTablePtr attributes = attribute_table(query);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(service, schema.get(), attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, &raw);
    if (raw != nullptr) {
        g_list_free_full(items, g_object_unref);
        return fail(take_error(raw, ""));
    }
    return ItemListPtr(items);
}

class SecretServiceStore final : public SecretStore {
public:
    Result<std::optional<std::string>> find(const SecretQuery& query) override {
        if (auto valid = check_texts(query); !valid) return fail(valid.error());
        auto service = reach_service();
        if (!service) return fail(service.error());
        auto items = search(service->get(), query);
        if (!items) return fail(items.error());
        for (GList* node = items->get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) continue;
            GError* raw = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &raw))
                return fail(take_error(raw, "cannot read the secret"));
            const ValuePtr value(secret_item_get_secret(item));
            if (!value) continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            return std::string(bytes, length);
        }
        return std::nullopt;
    }

    Result<void> store(const SecretQuery& query, std::string_view label,
                       std::string_view secret) override {
        if (auto valid = check_texts(query, label); !valid) return fail(valid.error());
        auto service = reach_service();
        if (!service) return fail(service.error());
        GError* raw = nullptr;
        // libsecret's own store would create or unlock the keyring through a prompt, which
        // waits for the user without limit; a missing or locked keyring fails instead.
        GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        if (!collection) return fail(take_error(raw, "there is no default keyring"));
        if (secret_collection_get_locked(collection.get()))
            return fail("the default keyring is locked");
        const SchemaPtr schema = make_schema(query);
        const HashTablePtr attributes = attribute_table(query);
        const ValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const std::string label_text(label);
        GPtr<SecretItem> item(secret_item_create_sync(
            collection.get(), schema.get(), attributes.get(), label_text.c_str(), value.get(),
            SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
        if (!item) return fail(take_error(raw, "the item was not created"));
        return {};
    }

    Result<void> remove(const SecretQuery& query) override {
        if (auto valid = check_texts(query); !valid) return fail(valid.error());
        auto service = reach_service();
        if (!service) return fail(service.error());
        auto items = search(service->get(), query);
        if (!items) return fail(items.error());
        Result<void> result;
        for (GList* node = items->get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) continue;
            GError* raw = nullptr;
            if (!secret_item_delete_sync(item, nullptr, &raw) && result)
                result = fail(take_error(raw, "the item was not deleted"));
            else if (raw != nullptr)
                g_error_free(raw);
        }
        return result;
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace ov::platform
