#include "platform/media/Media.h"

#include <filesystem>

#include "platform/core/Assets.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioModule.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Display.h"
#include "platform/media/GLRenderer.h"
#include "platform/media/Input.h"
#include "platform/media/Light.h"
#include "platform/media/Material.h"
#include "platform/media/Mesh.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/Texture.h"
#include "platform/media/UIModule.h"

namespace cv {

namespace {
std::string gDataRoot;
}

void SetMediaDataRoot(const std::string& dir) { gDataRoot = dir; }

std::string ResolveMediaPath(const std::string& rel) {
    const std::filesystem::path p(rel);
    if (p.is_absolute() || gDataRoot.empty()) return rel;
    return (std::filesystem::path(gDataRoot) / p).string();
}

bool InstallMedia(Engine& engine, const MediaConfig& cfg, std::string* error) {
    Input::ResetAll();
    AudioListener::Reset();
    RenderSettings::Reset();
    if (!cfg.dataRoot.empty()) SetMediaDataRoot(cfg.dataRoot);
    std::unique_ptr<RenderBackend> backend;
    bool ok = true;
    Window* window = nullptr;
    if (!cfg.headless) {
        std::string why;
        auto w = Window::Open(cfg.window, &why);
        if (w) {
            window = engine.AddModule(std::move(w));
            backend = MakeGLRenderer(*window, &why);
        }
        if (!backend) {
            ok = false;
            if (error) *error = why;
            Log::Warning("No window, running without a picture: " + why);
        }
    } else {
        Display::SetSize(1280, 720);
        Graphics::SetDetectedTier(1);
        Graphics::SetRendererName("null");
    }
    engine.AddModule(std::make_unique<InputModule>());
    engine.AddModule(std::make_unique<UIModule>());
    engine.AddModule(std::make_unique<AudioModule>(!cfg.headless && cfg.audio && ok));
    engine.AddModule(std::make_unique<RenderModule>(std::move(backend)));
    return ok;
}

// ------------------------------------------------------------ asset loaders
// Level files declare materials, meshes, textures and clips under "assets".

namespace {
Color readColor(const Json& j, FieldContext& ctx) {
    Color c;
    FieldCodec<Color>::set(c, j, ctx);
    return c;
}
Vec3 readVec3(const Json& j, Vec3 def, FieldContext& ctx) {
    if (j.is_null()) return def;
    Vec3 v;
    return FieldCodec<Vec3>::set(v, j, ctx) ? v : def;
}

const bool kLoaders = [] {
    Assets::RegisterLoader("Material", typeid(Material), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        const std::string shader = d.value("shader", std::string("Standard"));
        if (!Shaders::Find(shader)) {
            ctx.error("unknown shader '" + shader + "'");
            return nullptr;
        }
        auto m = std::make_shared<Material>(shader);
        m->name = d.value("name", d.value("id", std::string("Material")));
        if (d.contains("colors")) {
            if (!d["colors"].is_object()) { ctx.error("colors: expected an object of named colours"); return nullptr; }
            for (auto it = d["colors"].begin(); it != d["colors"].end(); ++it) m->SetColor(it.key(), readColor(it.value(), ctx));
        }
        if (d.contains("texture") && d["texture"].is_string()) {
            std::string why;
            m->mainTexture = Texture::LoadPng(ResolveMediaPath(d["texture"].get<std::string>()), &why);
            if (!m->mainTexture) ctx.error(why);
        }
        return m;
    });
    Assets::RegisterLoader("Mesh", typeid(Mesh), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        const std::string shape = d.value("shape", std::string());
        std::shared_ptr<Mesh> m;
        if (shape == "box") m = Mesh::Box(readVec3(d.value("size", Json()), Vec3(1), ctx));
        else if (shape == "cylinder") m = Mesh::Cylinder(d.value("radius", 0.5f), d.value("height", 1.0f), d.value("segments", 16));
        else if (shape == "plane") {
            const Json s = d.value("size", Json::array({10, 10}));
            m = Mesh::Plane(Vec2(s.is_array() && s.size() == 2 ? s[0].get<float>() : 10.0f, s.is_array() && s.size() == 2 ? s[1].get<float>() : 10.0f),
                            d.value("cells", 1));
        } else if (shape == "triangles") {
            if (!d.contains("positions") || !d["positions"].is_array() || !d.contains("indices") || !d["indices"].is_array()) {
                ctx.error("a triangle mesh needs 'positions' (flat x, y, z list) and 'indices'");
                return nullptr;
            }
            std::vector<Vec3> pos;
            const Json& p = d["positions"];
            for (size_t i = 0; i + 2 < p.size(); i += 3) pos.emplace_back(p[i].get<float>(), p[i + 1].get<float>(), p[i + 2].get<float>());
            std::vector<uint32_t> idx;
            for (auto& v : d["indices"]) {
                const long long k = v.get<long long>();
                if (k < 0 || static_cast<size_t>(k) >= pos.size()) { ctx.error("index " + std::to_string(k) + " is outside the positions"); return nullptr; }
                idx.push_back(static_cast<uint32_t>(k));
            }
            m = Mesh::FromTriangles(pos, idx);
        } else {
            ctx.error("unknown mesh shape '" + shape + "' (box, cylinder, plane, triangles)");
            return nullptr;
        }
        m->name = d.value("id", m->name);
        return m;
    });
    Assets::RegisterLoader("Texture", typeid(Texture), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        if (d.contains("file")) {
            std::string why;
            auto t = Texture::LoadPng(ResolveMediaPath(d.value("file", std::string())), &why);
            if (!t) ctx.error(why);
            return t;
        }
        return Texture::Solid(readColor(d.value("color", Json::array({1, 1, 1, 1})), ctx), d.value("width", 4), d.value("height", 4));
    });
    Assets::RegisterLoader("AudioClip", typeid(AudioClip), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        if (d.contains("file")) {
            std::string why;
            auto c = AudioClip::LoadWav(ResolveMediaPath(d.value("file", std::string())), &why);
            if (!c) ctx.error(why);
            return c;
        }
        return AudioClip::Tone(d.value("frequency", 440.0f), d.value("seconds", 0.2f));
    });
    return true;
}();
}  // namespace

}  // namespace cv
