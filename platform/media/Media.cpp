/*
 * Prepares an engine's media modules and registers the loaders that turn asset descriptions in
 * level data into materials, meshes, textures and clips. InstallMedia resets the shared media
 * state, opens a window and renderer when asked, then adds the modules in frame order. The loaders
 * are registered during static initialisation and run later, when an asset is wanted. Each wraps
 * its JSON in a Desc, which records problems in the FieldContext, and compares the error count
 * before and after to decide whether the asset is usable. Relative file names depend on the data
 * root, so it has to be set before such assets load.
 */
#include "platform/media/Media.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/core/Assets.h"
#include "platform/core/FileRead.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/json/JsonReader.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioModule.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Display.h"
#include "platform/media/GLRenderer.h"
#include "platform/media/Input.h"
#include "platform/media/DisplaySettings.h"
#include "platform/media/Gamepads.h"
#include "platform/media/Light.h"
#include "platform/media/Material.h"
#include "platform/media/Mesh.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/RenderModule.h"
#include "platform/media/Texture.h"
#include "platform/media/Toast.h"
#include "platform/media/UIModule.h"

namespace cv {

namespace {
std::string gDataRoot;
}

void SetMediaDataRoot(const std::string& dir) { gDataRoot = dir; }

// Absolute paths, and all paths while no root is set, come back as given. With root "data",
// "audio/horn.wav" becomes "data/audio/horn.wav" where the separator is a forward slash.
std::string ResolveMediaPath(const std::string& rel) {
    const std::filesystem::path p(rel);
    if (p.is_absolute() || gDataRoot.empty()) return rel;
    return (std::filesystem::path(gDataRoot) / p).string();
}

bool InstallMedia(Engine& engine, const MediaConfig& cfg, std::string* error) {
    Input::ResetAll();
    DisplaySettings::Reset();
    AudioListener::Reset();
    RenderSettings::Reset();
    Toasts::Clear();
    Display::SetDpi(Display::kBaseDpi);
    // An empty setting keeps the root from an earlier SetMediaDataRoot call.
    if (!cfg.dataRoot.empty()) SetMediaDataRoot(cfg.dataRoot);
    std::unique_ptr<RenderBackend> backend;
    bool ok = true;
    Window* window = nullptr;
    if (!cfg.headless) {
        // Shared by both steps below, so it holds the reason of whichever one failed.
        std::string why;
        auto w = Window::Open(cfg.window, &why);
        if (w) {
            // The engine takes ownership first; the renderer is then built on the window the
            // engine now holds.
            window = engine.AddModule(std::move(w));
            backend = MakeGLRenderer(*window, &why);
        }
        // Reached with no backend whether the window or the renderer failed. The run goes on, and
        // the caller learns of it from the result and *error.
        if (!backend) {
            ok = false;
            if (error) *error = why;
            Log::Warning("No window, running without a picture: " + why);
        }
    } else {
        // No window or driver is there to report these, so they get fixed values.
        Display::SetSize(1280, 720);
        Graphics::SetDetectedTier(1);
        Graphics::SetRendererName("null");
    }
    // Without a window nothing pumps SDL's events; the pads' own hook does,
    // once something plugs a pad in (a script's virtual one).
    if (!window) engine.AddModule(std::make_unique<GamepadModule>());
    engine.AddModule(std::make_unique<InputModule>());
    engine.AddModule(std::make_unique<UIModule>());
    // The sound device is tried only when a picture was asked for and came up; a failed window run
    // is silent too.
    engine.AddModule(std::make_unique<AudioModule>(!cfg.headless && cfg.audio && ok));
    // The backend is null here in headless and failed runs.
    engine.AddModule(std::make_unique<RenderModule>(std::move(backend)));
    return ok;
}

// ------------------------------------------------------------ asset loaders
// Level files declare materials, meshes, textures and clips under "assets".
// Every member is read with its type and a sane range checked, so a wrong
// type is a message rather than an exception, and no description can ask
// for gigabytes (a million-segment cylinder, a texture of 10^9 pixels).

namespace {
constexpr int kMaxSegments = 256;
// At the limit a plane has 257 x 257 = 66049 vertices and 256 x 256 x 6 = 393216 indices.
constexpr int kMaxPlaneCells = 256;
constexpr int kMaxTextureSide = 4096;
constexpr float kMaxToneSeconds = 60;
// 64 shifted by 20 bits is 67108864 bytes. The type matches what file_size returns, so the
// comparison needs no conversion.
constexpr uintmax_t kMaxAssetFileBytes = uintmax_t(64) << 20;

// The members of one description, each checked; problems are reported at
// the member's own pointer.
struct Desc {
    // References only: a Desc must not outlive the loader call that made it.
    const Json& d;
    FieldContext& ctx;

    // Points the context at the member while reporting, then puts the path back. With the path at
    // "/assets/3" and key "radius", the message lands at "/assets/3/radius".
    void error(const char* key, const std::string& what) {
        const std::string base = ctx.path;
        ctx.path = base + "/" + key;
        ctx.error(what);
        ctx.path = base;
    }
    // An explicit null counts as absent, so the default applies without a message.
    const Json* member(const char* key) const {
        auto it = d.find(key);
        return it == d.end() || it->is_null() ? nullptr : &*it;
    }
    // The range includes both ends. A bad value is reported and replaced by the default, so a
    // loader can go on and collect further problems; it must check the error count before it hands
    // out the result.
    float number(const char* key, float def, float lo, float hi) {
        const Json* j = member(key);
        if (!j) return def;
        float v = 0;
        if (!detail::toFloat(*j, v) || v < lo || v > hi) {
            // Whole limits print without a fraction or exponent, so 1e6f reads as 1000000; others
            // are printed as JSON numbers.
            auto text = [](float f) { return f == std::trunc(f) ? std::to_string(static_cast<long long>(f)) : Json(f).dump(); };
            error(key, "expected a number from " + text(lo) + " to " + text(hi));
            return def;
        }
        return v;
    }
    int integer(const char* key, int def, int lo, int hi) {
        const Json* j = member(key);
        if (!j) return def;
        int v = 0;
        if (!detail::toInteger(*j, v) || v < lo || v > hi) {
            error(key, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
            return def;
        }
        return v;
    }
    std::string text(const char* key, const std::string& def) {
        const Json* j = member(key);
        if (!j) return def;
        if (!j->is_string()) {
            error(key, "expected a string");
            return def;
        }
        return j->get<std::string>();
    }
    // Reads a member through the codec of its type. The codec reports at ctx.path, so the path has
    // to name the member during the call and be restored afterwards. A failed read returns the
    // default, not a half-filled v.
    template <class T>
    T value(const char* key, T def) {
        const Json* j = member(key);
        if (!j) return def;
        const std::string base = ctx.path;
        ctx.path = base + "/" + key;
        T v{};
        const bool ok = FieldCodec<T>::set(v, *j, ctx);
        ctx.path = base;
        return ok ? v : def;
    }
    // An asset file: a regular file of a sane size, or a message.
    bool file(const char* key, std::string& path) {
        // Missing, null and empty names all arrive here as an empty string and are refused, since
        // an empty path would resolve to the data root itself.
        const std::string rel = text(key, "");
        if (rel.empty()) {
            error(key, "expected a file name");
            return false;
        }
        path = ResolveMediaPath(rel);
        // With an error_code the filesystem calls report failure instead of throwing. If file_size
        // fails it returns the largest uintmax_t, which is over the limit, so the file is refused
        // as well.
        std::error_code ec;
        const auto st = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(st)) error(key, "no file " + path);
        else if (std::filesystem::is_directory(st)) error(key, path + " is a directory");
        else if (!std::filesystem::is_regular_file(st)) error(key, path + " is not a regular file");
        else if (std::filesystem::file_size(path, ec) > kMaxAssetFileBytes)
            error(key, path + " is larger than " + std::to_string(kMaxAssetFileBytes >> 20) + " MB");
        else return true;
        return false;
    }
};

// Loaders take this count on entry. Comparing against it, not against zero, keeps problems of
// assets read earlier into the same context from failing this one.
size_t errorsNow(const FieldContext& ctx) { return ctx.errors.size(); }

// The constant exists so that its initialiser runs, registering the loaders before anything calls
// them by name.
const bool kLoaders = [] {
    // The shared_ptr<void> hides the asset's type but still destroys it correctly; the typeid
    // passed alongside records what it really is.
    Assets::RegisterLoader("Material", typeid(Material), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        Desc in{d, ctx};
        const size_t before = errorsNow(ctx);
        const std::string shader = in.text("shader", "Standard");
        // Checked before construction because the Material constructor would quietly use
        // "Standard" for an unknown name.
        if (!Shaders::Find(shader)) {
            in.error("shader", "unknown shader '" + shader + "'");
            return nullptr;
        }
        auto m = std::make_shared<Material>(shader);
        // "name" wins over "id", which wins over "Material". The inner read runs first in any
        // case, so an "id" of the wrong type is an error even when "name" is given.
        m->name = in.text("name", in.text("id", "Material"));
        if (const Json* colors = in.member("colors")) {
            if (!colors->is_object()) {
                in.error("colors", "expected an object of named colours");
                return nullptr;
            }
            // Any property name is accepted, including one the shader does not display. A bad
            // colour is skipped but the loop continues, so one load reports them all; the final
            // count check then rejects the material.
            for (auto it = colors->begin(); it != colors->end(); ++it) {
                Color c;
                const std::string base = ctx.path;
                ctx.path = base + "/colors/" + it.key();
                if (FieldCodec<Color>::set(c, it.value(), ctx)) m->SetColor(it.key(), c);
                ctx.path = base;
            }
        }
        if (in.member("texture")) {
            std::string path, why;
            if (in.file("texture", path)) {
                m->mainTexture = Texture::LoadPng(path, &why, kMaxTextureSide);
                if (!m->mainTexture) in.error("texture", why);
                else ctx.bytes += m->mainTexture->pixels.size();
            }
        }
        return errorsNow(ctx) == before ? m : nullptr;
    });
    Assets::RegisterLoader("Mesh", typeid(Mesh), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        Desc in{d, ctx};
        const size_t before = errorsNow(ctx);
        // A missing shape becomes an empty string and ends in the unknown shape branch.
        const std::string shape = in.text("shape", "");
        std::shared_ptr<Mesh> m;
        if (shape == "box") m = Mesh::Box(in.value<Vec3>("size", Vec3(1)));
        else if (shape == "cylinder")
            m = Mesh::Cylinder(in.number("radius", 0.5f, 0, 1e6f), in.number("height", 1.0f, 0, 1e6f),
                               in.integer("segments", 16, 3, kMaxSegments));
        else if (shape == "plane") m = Mesh::Plane(in.value<Vec2>("size", Vec2(10)), in.integer("cells", 1, 1, kMaxPlaneCells));
        else if (shape == "triangles") {
            // The numbers inline, or in a mesh file of their own (shared by
            // the levels that use the mesh, and kept out of their diffs).
            const Json* src = &d;
            // Owns the parsed file. src, and the member pointers taken from it below, point into
            // this document, so it must live as long as they are used.
            std::optional<Json> doc;
            std::string meshFile;
            if (in.member("file")) {
                std::string text, why;
                if (!in.file("file", meshFile)) return nullptr;
                // Parsing starts only after a complete read, and either step leaves its reason in
                // why.
                if (!ReadWholeFile(meshFile, kMaxAssetFileBytes, text, &why) ||
                    !(doc = ReadJson(text, {static_cast<size_t>(kMaxAssetFileBytes), 4}, &why))) {
                    in.error("file", meshFile + ": " + why);
                    return nullptr;
                }
                if (!doc->is_object()) {
                    in.error("file", meshFile + ": expected an object of positions, normals, uvs and indices");
                    return nullptr;
                }
                src = &*doc;
            }
            // Numbers from a mesh file have no member in the description to point at, so the
            // problem is reported at "file" with the inner location in the text.
            auto problem = [&](const char* key, const std::string& what) {
                if (meshFile.empty()) in.error(key, what);
                else in.error("file", meshFile + ": /" + key + ": " + what);
            };
            auto member = [&](const char* key) -> const Json* {
                auto it = src->find(key);
                return it == src->end() || it->is_null() ? nullptr : &*it;
            };
            const Json* p = member("positions");
            const Json* ix = member("indices");
            // Nine numbers make three positions; ten are refused. An empty list passes, but then
            // no index can be valid, so the index list must be empty too.
            if (!p || !p->is_array() || p->size() % 3 != 0) {
                problem("positions", "a triangle mesh needs 'positions', a flat list of x, y, z");
                return nullptr;
            }
            if (!ix || !ix->is_array() || ix->size() % 3 != 0) {
                problem("indices", "a triangle mesh needs 'indices', three per triangle");
                return nullptr;
            }
            std::vector<Vec3> pos(p->size() / 3);
            for (size_t i = 0; i < p->size(); ++i)
                if (!detail::toFloat((*p)[i], pos[i / 3][static_cast<int>(i % 3)])) {
                    problem("positions", "element " + std::to_string(i) + " is not a number in range");
                    return nullptr;
                }
            std::vector<uint32_t> idx(ix->size());
            for (size_t i = 0; i < ix->size(); ++i) {
                uint32_t k = 0;
                // The check matters because FromTriangles copies indices unchecked when normals
                // are given.
                if (!detail::toInteger((*ix)[i], k) || k >= pos.size()) {
                    problem("indices", "element " + std::to_string(i) + " is not an index of the positions");
                    return nullptr;
                }
                idx[i] = k;
            }
            // Optional per-vertex normals (smooth shading) and texture coordinates.
            auto floats = [&](const char* key, size_t per, std::vector<float>& out) {
                const Json* j = member(key);
                // Absent data is no error: the output stays empty and is passed on as a null
                // pointer below.
                if (!j) return true;
                // Four positions need exactly 12 numbers for normals and 8 for uvs.
                if (!j->is_array() || j->size() != pos.size() * per) {
                    problem(key, std::string("expected ") + std::to_string(per) + " numbers for each of the " +
                                     std::to_string(pos.size()) + " positions");
                    return false;
                }
                out.resize(j->size());
                for (size_t i = 0; i < j->size(); ++i)
                    if (!detail::toFloat((*j)[i], out[i])) {
                        problem(key, "element " + std::to_string(i) + " is not a number in range");
                        return false;
                    }
                return true;
            };
            std::vector<float> nf, uf;
            if (!floats("normals", 3, nf) || !floats("uvs", 2, uf)) return nullptr;
            std::vector<Vec3> normals;
            std::vector<Vec2> uvs;
            // Rescaled to unit length, so the data may give directions of other lengths.
            for (size_t i = 0; i < nf.size(); i += 3) normals.push_back(math::Normalized(Vec3(nf[i], nf[i + 1], nf[i + 2])));
            for (size_t i = 0; i < uf.size(); i += 2) uvs.push_back(Vec2(uf[i], uf[i + 1]));
            m = Mesh::FromTriangles(pos, idx, normals.empty() ? nullptr : &normals, uvs.empty() ? nullptr : &uvs);
        } else {
            in.error("shape", "unknown mesh shape '" + shape + "' (box, cylinder, plane, triangles)");
            return nullptr;
        }
        // Bad sizes or counts above were replaced by defaults and still built a mesh; it is
        // dropped here.
        if (errorsNow(ctx) != before) return nullptr;
        m->name = in.text("id", m->name);
        // Adds the mesh's vertex and index storage to the context's running total. The sizeof is
        // not evaluated, so an empty vertex list is fine.
        ctx.bytes += m->vertices.size() * sizeof(m->vertices[0]) + m->indices.size() * sizeof(uint32_t);
        return m;
    });
    Assets::RegisterLoader("Texture", typeid(Texture), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        Desc in{d, ctx};
        const size_t before = errorsNow(ctx);
        std::shared_ptr<Texture> t;
        // With a file given, "color", "width" and "height" are not read.
        if (in.member("file")) {
            std::string path, why;
            if (!in.file("file", path)) return nullptr;
            t = Texture::LoadPng(path, &why, kMaxTextureSide);
            if (!t) in.error("file", why);
        } else {
            const Color c = in.value<Color>("color", Color::White());
            const int w = in.integer("width", 4, 1, kMaxTextureSide), h = in.integer("height", 4, 1, kMaxTextureSide);
            // Nothing is allocated for a description that already has errors, as its values may be
            // defaults standing in for bad ones.
            if (errorsNow(ctx) == before) t = Texture::Solid(c, w, h);
        }
        if (!t || errorsNow(ctx) != before) return nullptr;
        ctx.bytes += t->pixels.size();
        return t;
    });
    Assets::RegisterLoader("AudioClip", typeid(AudioClip), [](const Json& d, FieldContext& ctx) -> std::shared_ptr<void> {
        Desc in{d, ctx};
        const size_t before = errorsNow(ctx);
        std::shared_ptr<AudioClip> c;
        if (in.member("file")) {
            std::string path, why;
            if (!in.file("file", path)) return nullptr;
            c = AudioClip::LoadWav(path, &why);
            if (!c) in.error("file", why);
        } else {
            // The upper limit on seconds bounds the memory a tone can ask for. Both values are
            // read before the check, so both can be reported.
            const float hz = in.number("frequency", 440.0f, 1, 20000), seconds = in.number("seconds", 0.2f, 0, kMaxToneSeconds);
            if (errorsNow(ctx) == before) c = AudioClip::Tone(hz, seconds);
        }
        if (!c || errorsNow(ctx) != before) return nullptr;
        // Counts memory rather than samples: 1000 samples add 2000 bytes.
        ctx.bytes += c->samples.size() * sizeof(int16_t);
        return c;
    });
    return true;
}();
}  // namespace

}  // namespace cv
