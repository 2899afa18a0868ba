/*
 * Keeps a fixed table of shader descriptions and builds materials that point into it. A material
 * is a pointer to one row plus a map of named colours, so changing shader swaps the pointer and
 * keeps the colours.
 */
#include "platform/media/Material.h"

#include <atomic>
#include <vector>

namespace cv {

namespace {
std::atomic<uint64_t> nextMaterialId{1};

// Built on first use and not changed afterwards, so the row pointers kept by materials stay valid.
const std::vector<ShaderInfo>& builtins() {
    using B = ShaderInfo::Blend;
    static const std::vector<ShaderInfo> s = {
        {"Standard", "_Color", true, B::Opaque},
        {"Diffuse", "_DiffuseColor", true, B::Opaque},
        {"Unlit", "_Color", false, B::Opaque},
        {"Transparent", "_Color", true, B::Alpha},
        {"Particles/Alpha", "_TintColor", false, B::Alpha},
        {"Particles/Additive", "_TintColor", false, B::Additive},
        {"Glow", "_Color", false, B::Opaque, false},
        {"Water", "_Color", true, B::Alpha, true, true},
    };
    return s;
}
}  // namespace

const ShaderInfo* Shaders::Find(const std::string& name) {
    for (auto& s : builtins())
        if (s.name == name) return &s;
    return nullptr;
}
const ShaderInfo& Shaders::Default() { return builtins()[0]; }

Material::Material(const std::string& shaderName) : id_(nextMaterialId++) {
    shader_ = Shaders::Find(shaderName);
    // An unknown name falls back to the first row; SetShader refuses it instead.
    if (!shader_) shader_ = &Shaders::Default();
    colors_["_Color"] = Color::White();
    colors_[shader_->colorProperty] = Color::White();
}

bool Material::SetShader(const std::string& shaderName) {
    const ShaderInfo* s = Shaders::Find(shaderName);
    if (!s) return false;
    shader_ = s;
    // A colour already present is kept. Going from "Standard" to "Diffuse" adds a white
    // "_DiffuseColor" and does not copy "_Color".
    if (!HasProperty(s->colorProperty)) colors_[s->colorProperty] = Color::White();
    return true;
}

Color Material::GetColor(const std::string& property) const {
    auto it = colors_.find(property);
    return it == colors_.end() ? Color::Clear() : it->second;
}

}  // namespace cv
