#pragma once
// Shared assets by name (materials, meshes, clips, textures). Level files
// declare them; fields that hold std::shared_ptr<T> resolve to them by id.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include <nlohmann/json.hpp>

namespace cv {

struct FieldContext;

class Assets {
public:
    // Makes an asset of a type from its level-file description; errors go to ctx.
    using Loader = std::function<std::shared_ptr<void>(const nlohmann::json& desc, FieldContext& ctx)>;
    static void RegisterLoader(const std::string& typeName, std::type_index type, Loader loader);
    static bool HasLoader(const std::string& typeName);
    static std::shared_ptr<void> Load(const std::string& typeName, const nlohmann::json& desc, FieldContext& ctx,
                                      std::type_index* typeOut = nullptr);

    template <class T>
    static void Add(const std::string& id, std::shared_ptr<T> asset) { add(id, typeid(T), std::move(asset)); }
    template <class T>
    static std::shared_ptr<T> Get(const std::string& id) { return std::static_pointer_cast<T>(find(id, typeid(T))); }
    static void add(const std::string& id, std::type_index type, std::shared_ptr<void> asset);
    // nullptr when absent or of another type.
    static std::shared_ptr<void> find(const std::string& id, std::type_index type);
    static bool Has(const std::string& id);
    static void Remove(const std::string& id);
    static void Clear();
};

}  // namespace cv
