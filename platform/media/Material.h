#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/core/MathUtil.h"
#include "platform/media/Texture.h"

namespace cv {

// How a shader draws and which named colour of its material it shows.
struct ShaderInfo {
    enum class Blend { Opaque, Alpha, Additive };
    std::string name;
    std::string colorProperty = "_Color";  // the colour this shader displays
    bool lit = true;
    Blend blend = Blend::Opaque;
    bool fog = true;  // the scene's fog reaches it
    bool water = false;  // waves, the sky's reflection and the sun's glitter over its colour
};

// The built-in shaders:
//   "Standard"            lit, shows "_Color"
//   "Diffuse"             lit, shows "_DiffuseColor" (also has "_Color")
//   "Unlit"               unlit, shows "_Color"
//   "Transparent"         lit, alpha blended, shows "_Color"
//   "Particles/Alpha"     unlit, alpha blended, shows "_TintColor"
//   "Particles/Additive"  unlit, additive, shows "_TintColor"
//   "Glow"                unlit and past the fog: lamps and beacons seen from afar, shows "_Color"
//   "Water"               a sea: its colour deep down, the sky in its waves, alpha blended, shows "_Color"
class Shaders {
public:
    static const ShaderInfo* Find(const std::string& name);  // nullptr when unknown
    static const ShaderInfo& Default();                     // "Standard"
};

// A shared asset: every renderer that holds it shows a colour change at once.
// Colours are named properties; the shader decides which one is displayed.
class Material {
public:
    explicit Material(const std::string& shaderName = "Standard");
    std::string name = "Material";

    const ShaderInfo& shader() const { return *shader_; }
    bool SetShader(const std::string& shaderName);  // false (unchanged) when unknown

    // Writing a property the material does not have yet adds it.
    void SetColor(const std::string& property, const Color& c) { colors_[property] = c; }
    // (0, 0, 0, 0) when the material has no such property.
    Color GetColor(const std::string& property) const;
    bool HasProperty(const std::string& property) const { return colors_.count(property) != 0; }
    const std::map<std::string, Color>& colors() const { return colors_; }

    // The main colour, "_Color".
    Color color() const { return GetColor("_Color"); }
    void SetMainColor(const Color& c) { SetColor("_Color", c); }
    // The colour the shader shows.
    Color displayedColor() const { return GetColor(shader_->colorProperty); }

    std::shared_ptr<Texture> mainTexture;
    // Text a material reads as in the log and in name comparisons.
    std::string displayText() const { return name + " (Material)"; }
    uint64_t id() const { return id_; }

private:
    const ShaderInfo* shader_;
    std::map<std::string, Color> colors_;
    uint64_t id_;
};

}  // namespace cv
