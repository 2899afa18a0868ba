/*
 * Keeps two process-wide maps, loaders by type name and finished assets by id, with the C++ type
 * stored beside each. Load runs a loader and hands back the asset and its type but does not store
 * them; that takes a separate add.
 */
#include "platform/core/Assets.h"

#include "platform/core/Registry.h"

namespace cv {

namespace {
struct Entry {
    std::type_index type = typeid(void);
    std::shared_ptr<void> asset;
};
struct LoaderEntry {
    std::type_index type = typeid(void);
    Assets::Loader fn;
};
// Built on first use, so static initialisers elsewhere can call in safely whatever their order.
std::map<std::string, Entry>& assets() {
    static std::map<std::string, Entry> m;
    return m;
}
std::map<std::string, LoaderEntry>& loaders() {
    static std::map<std::string, LoaderEntry> m;
    return m;
}
}  // namespace

void Assets::RegisterLoader(const std::string& typeName, std::type_index type, Loader loader) {
    loaders()[typeName] = LoaderEntry{type, std::move(loader)};
}

bool Assets::HasLoader(const std::string& typeName) { return loaders().count(typeName) != 0; }

std::shared_ptr<void> Assets::Load(const std::string& typeName, const nlohmann::json& desc, FieldContext& ctx,
                                   std::type_index* typeOut) {
    auto it = loaders().find(typeName);
    if (it == loaders().end()) {
        ctx.error("unknown asset type '" + typeName + "'");
        return nullptr;
    }
    // Set before the loader runs, so it is filled even if that returns nullptr, but left untouched
    // for an unknown type name.
    if (typeOut) *typeOut = it->second.type;
    return it->second.fn(desc, ctx);
}

void Assets::add(const std::string& id, std::type_index type, std::shared_ptr<void> asset) {
    assets()[id] = Entry{type, std::move(asset)};
}

std::shared_ptr<void> Assets::find(const std::string& id, std::type_index type) {
    auto it = assets().find(id);
    // The match must be exact because Get casts from void unchecked: an asset added as a derived
    // type is not found through its base.
    if (it == assets().end() || it->second.type != type) return nullptr;
    return it->second.asset;
}

bool Assets::Has(const std::string& id) { return assets().count(id) != 0; }
void Assets::Remove(const std::string& id) { assets().erase(id); }
void Assets::Clear() { assets().clear(); }

}  // namespace cv
