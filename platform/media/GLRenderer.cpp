#include "platform/media/GLRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "platform/core/Log.h"
#include "platform/media/Light.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/TextMetrics.h"
#include "platform/media/UIModule.h"
#include "platform/media/Window.h"

namespace cv {

namespace {

const char* kMeshVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in mat4 aWorld;
uniform mat4 uViewProj;
uniform int uShadow;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform float uGround;
uniform int uPerPixel;
out vec3 vNormal;
out vec3 vWorld;
out vec3 vLight;
out float vLift;
out vec2 vUV;
void main() {
    vec4 w = aWorld * vec4(aPos, 1.0);
    vUV = aUV;
    vLift = w.y - uGround;
    if (uShadow == 1 && uSunDir.y < -0.05) {
        // Slide the vertex along the sunlight down to the ground.
        float t = (uGround + 0.03 - w.y) / uSunDir.y;
        w.xyz += uSunDir * max(t, 0.0);
    }
    vNormal = normalize(mat3(aWorld) * aNormal);
    vWorld = w.xyz;
    vLight = uAmbient + uSunColor * max(dot(vNormal, -uSunDir), 0.0);
    gl_Position = uViewProj * w;
}
)";

const char* kMeshFS = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
in vec3 vLight;
in float vLift;
in vec2 vUV;
uniform vec4 uColor;
uniform int uTextured;
uniform sampler2D uTex;
uniform int uLit;
uniform int uShadow;
uniform int uPerPixel;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform int uFogOn;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform vec3 uCamPos;
out vec4 frag;
void main() {
    if (uShadow == 1) {
        // What lies on the ground (roads, paint, the foot of a wall) casts
        // nothing onto it.
        if (vLift < 0.05) discard;
        frag = vec4(0.0, 0.0, 0.0, 0.35);
        return;
    }
    vec3 light = vec3(1.0);
    if (uLit == 1) {
        if (uPerPixel == 1) light = uAmbient + uSunColor * max(dot(normalize(vNormal), -uSunDir), 0.0);
        else light = vLight;
    }
    vec4 base = uColor;
    if (uTextured == 1) base *= texture(uTex, vUV);
    vec3 c = base.rgb * light;
    if (uFogOn == 1) {
        float f = clamp((length(vWorld - uCamPos) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
        c = mix(c, uFogColor, f);
    }
    frag = vec4(c, base.a);
}
)";

const char* kParticleVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUV;
out vec4 vColor;
void main() { vUV = aUV; vColor = aColor; gl_Position = uViewProj * vec4(aPos, 1.0); }
)";

const char* kParticleFS = R"(#version 330 core
in vec2 vUV;
in vec4 vColor;
out vec4 frag;
void main() {
    float r = length(vUV * 2.0 - 1.0);
    float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, r));
    if (a <= 0.003) discard;
    frag = vec4(vColor.rgb, a);
}
)";

GLuint compile(GLenum type, const char* src, std::string* error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        *error = std::string("shader: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs, const char* fs, std::string* error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) { glDeleteShader(v); return 0; }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        *error = std::string("shader link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

ImU32 col32(const Color& c) {
    auto b = [](float v) { return static_cast<int>(math::Clamp01(v) * 255 + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

class GLRenderer final : public RenderBackend {
public:
    explicit GLRenderer(Window& w) : window_(w) {}
    ~GLRenderer() override {
        if (!released_) {
            window_.beforeClose = nullptr;
            release();
        }
    }

    void release() {
        released_ = true;
        if (imgui_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
        }
        for (auto& [id, m] : meshes_) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ebo);
        }
        for (auto& [id, t] : textures_) glDeleteTextures(1, &t.tex);
        for (auto& [id, t] : worldTextures_) glDeleteTextures(1, &t.tex);
        glDeleteBuffers(1, &instanceVbo_);
        glDeleteBuffers(1, &particleVbo_);
        glDeleteVertexArrays(1, &particleVao_);
        glDeleteProgram(meshProg_);
        glDeleteProgram(particleProg_);
    }

    bool Init(std::string* error) {
        meshProg_ = link(kMeshVS, kMeshFS, error);
        if (!meshProg_) return false;
        particleProg_ = link(kParticleVS, kParticleFS, error);
        if (!particleProg_) return false;
        glGenBuffers(1, &instanceVbo_);
        glGenVertexArrays(1, &particleVao_);
        glGenBuffers(1, &particleVbo_);
        glBindVertexArray(particleVao_);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 9 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 9 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 9 * sizeof(float), reinterpret_cast<void*>(5 * sizeof(float)));
        glBindVertexArray(0);
        detectTier();

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        const std::string regular = FindFontFile(false), bold = FindFontFile(true);
        for (float px : kFontSizes) {
            ImFont* f = regular.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(regular.c_str(), px);
            if (!f) {
                ImFontConfig cfg;
                cfg.SizePixels = px;
                f = io.Fonts->AddFontDefault(&cfg);
            }
            fonts_.push_back(f);
            ImFont* b = bold.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(bold.c_str(), px);
            boldFonts_.push_back(b ? b : f);
        }
        if (regular.empty()) Log::Warning("No DejaVu font found; texts use the built-in font");
        if (!ImGui_ImplSDL2_InitForOpenGL(window_.sdlWindow(), window_.glContext()) || !ImGui_ImplOpenGL3_Init("#version 330")) {
            *error = "cannot set up the UI drawing";
            return false;
        }
        imgui_ = true;
        window_.forwardToImGui = true;
        window_.beforeClose = [this] {
            window_.forwardToImGui = false;
            release();
        };
        return true;
    }

    bool isNull() const override { return false; }

    void BeginFrame(int w, int h) override {
        width_ = w;
        height_ = h;
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    void BeginView(const ViewSetup& v) override {
        view_ = v;
        glViewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
        glEnable(GL_SCISSOR_TEST);
        glScissor(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
        glClearColor(v.background.r, v.background.g, v.background.b, 1);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClear((v.clear ? GL_COLOR_BUFFER_BIT : 0) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // The engine is left-handed, so front faces wind clockwise on screen.
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        const Mat4 vp = v.projection * v.view;
        glUseProgram(meshProg_);
        glUniformMatrix4fv(loc("uViewProj"), 1, GL_FALSE, &vp[0][0]);
        Vec3 sunDir = math::Normalized(Vec3(-0.4f, -1.0f, 0.3f));
        Vec3 sunColor(1.0f, 0.96f, 0.88f);
        if (Light* sun = Light::sun()) {
            sunDir = sun->transform().forward();
            sunColor = Vec3(sun->color.r, sun->color.g, sun->color.b) * sun->intensity;
        }
        glUniform3fv(loc("uSunDir"), 1, &sunDir.x);
        glUniform3fv(loc("uSunColor"), 1, &sunColor.x);
        const Color& a = RenderSettings::ambientLight;
        glUniform3f(loc("uAmbient"), a.r, a.g, a.b);
        glUniform1i(loc("uFogOn"), RenderSettings::fog ? 1 : 0);
        glUniform3f(loc("uFogColor"), RenderSettings::fogColor.r, RenderSettings::fogColor.g, RenderSettings::fogColor.b);
        glUniform2f(loc("uFog"), RenderSettings::fogStartDistance * v.fogScale, RenderSettings::fogEndDistance * v.fogScale);
        glUniform3fv(loc("uCamPos"), 1, &v.position.x);
        glUniform1f(loc("uGround"), RenderSettings::groundHeight);
        glUniform1i(loc("uPerPixel"), QualitySettings::current().perPixelLighting ? 1 : 0);
    }

    void Draw(const DrawBatch& b) override {
        MeshGpu& m = mesh(*b.mesh);
        if (m.count == 0) return;
        glUseProgram(meshProg_);
        const ShaderInfo& sh = b.material->shader();
        const Color c = b.material->displayedColor();
        glUniform4f(loc("uColor"), c.r, c.g, c.b, c.a);
        glUniform1i(loc("uLit"), sh.lit ? 1 : 0);
        glUniform1i(loc("uFogOn"), RenderSettings::fog && sh.fog ? 1 : 0);
        glUniform1i(loc("uShadow"), b.shadow ? 1 : 0);
        // A material's picture tints its colour (a shadow is only its shape).
        const Texture* tex = b.shadow ? nullptr : b.material->mainTexture.get();
        glUniform1i(loc("uTextured"), tex ? 1 : 0);
        if (tex) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, worldTexture(*tex));
            glUniform1i(loc("uTex"), 0);
        }
        if (b.shadow || sh.blend != ShaderInfo::Blend::Opaque) {
            glEnable(GL_BLEND);
            if (sh.blend == ShaderInfo::Blend::Additive && !b.shadow) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        } else {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        if (b.shadow) {
            glDisable(GL_CULL_FACE);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-1, -1);
            // Each ground pixel darkens once, however many parts of an
            // object (or objects) fall on it: one shadow, not stacked slabs.
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_EQUAL, 0, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(b.count) * sizeof(Mat4);
        glBufferData(GL_ARRAY_BUFFER, bytes, b.worlds, GL_STREAM_DRAW);
        glBindVertexArray(m.vao);
        glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, b.count);
        glBindVertexArray(0);
        if (b.shadow) {
            glEnable(GL_CULL_FACE);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_STENCIL_TEST);
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    void DrawParticles(const ParticleSystem& p, const ViewSetup& v) override {
        const auto& ps = p.particles();
        if (ps.empty()) return;
        Color tint = Color::White();
        ShaderInfo::Blend blend = ShaderInfo::Blend::Alpha;
        if (p.material) {
            tint = p.material->displayedColor();
            blend = p.material->shader().blend;
        }
        verts_.clear();
        verts_.reserve(ps.size() * 6 * 9);
        // Oldest first is close enough to back-to-front for soft smoke.
        for (const auto& q : ps) {
            const float life = q.lifetime > 0 ? q.age / q.lifetime : 1;
            const float size = q.size * math::LerpUnclamped(1.0f, p.sizeOverLifetime, life) * 0.5f;
            const float fade = std::min(1.0f, (1.0f - life) * 3.0f) * std::min(1.0f, life * 10.0f + 0.2f);
            const Color c(q.color.r * tint.r, q.color.g * tint.g, q.color.b * tint.b, q.color.a * tint.a * fade);
            const Vec3 r = v.right * size, u = v.up * size;
            const Vec3 corners[4] = {q.position - r - u, q.position + r - u, q.position + r + u, q.position - r + u};
            const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k : {0, 1, 2, 0, 2, 3}) {
                verts_.insert(verts_.end(), {corners[k].x, corners[k].y, corners[k].z, uvs[k].x, uvs[k].y, c.r, c.g, c.b, c.a});
            }
        }
        glUseProgram(particleProg_);
        const Mat4 vp = v.projection * v.view;
        glUniformMatrix4fv(glGetUniformLocation(particleProg_, "uViewProj"), 1, GL_FALSE, &vp[0][0]);
        glEnable(GL_BLEND);
        if (blend == ShaderInfo::Blend::Additive) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(particleVao_);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts_.size() * sizeof(float)), verts_.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(verts_.size() / 9));
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
    }

    void DrawUI(const std::vector<UIDrawItem>& items) override {
        glViewport(0, 0, width_, height_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // Draw in picture pixels even when the window has fewer points.
        io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
        io.DisplayFramebufferScale = ImVec2(1, 1);
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        for (const auto& it : items) drawItem(*dl, it);
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    void EndFrame(bool present) override {
        if (present) window_.Swap();
    }

    bool ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h) override {
        w = width_;
        h = height_;
        rgba.resize(static_cast<size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // GL's rows start at the bottom; files start at the top.
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* a = rgba.data() + static_cast<size_t>(y) * w * 4;
            uint8_t* b = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return glGetError() == GL_NO_ERROR;
    }

private:
    static constexpr float kFontSizes[3] = {18, 36, 72};
    struct MeshGpu {
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei count = 0;
        uint64_t version = 0;
    };
    struct TexGpu {
        GLuint tex = 0;
        uint64_t version = 0;
    };

    GLint loc(const char* name) {
        auto it = locs_.find(name);
        if (it != locs_.end()) return it->second;
        const GLint l = glGetUniformLocation(meshProg_, name);
        locs_[name] = l;
        return l;
    }

    MeshGpu& mesh(const Mesh& m) {
        MeshGpu& g = meshes_[m.id()];
        if (g.vao && g.version == m.version) return g;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ebo);
        }
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices.size() * sizeof(Mesh::Vertex)), m.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Mesh::Vertex), reinterpret_cast<void*>(offsetof(Mesh::Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Mesh::Vertex), reinterpret_cast<void*>(offsetof(Mesh::Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Mesh::Vertex), reinterpret_cast<void*>(offsetof(Mesh::Vertex, uv)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
        // The per-instance world matrices, four columns.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        for (int i = 0; i < 4; ++i) {
            glEnableVertexAttribArray(3 + i);
            glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Mat4), reinterpret_cast<void*>(sizeof(Vec4) * i));
            glVertexAttribDivisor(3 + i, 1);
        }
        glBindVertexArray(0);
        g.count = static_cast<GLsizei>(m.indices.size());
        g.version = m.version;
        return g;
    }

    // Pictures on meshes repeat across them (texture coordinates past 1
    // tile a wall) and are mip-mapped, unlike the interface's.
    GLuint worldTexture(const Texture& t) {
        TexGpu& g = worldTextures_[t.id()];
        if (g.tex && g.version == t.version) return g.tex;
        if (!g.tex) glGenTextures(1, &g.tex);
        glBindTexture(GL_TEXTURE_2D, g.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t.width > 0 && t.height > 0 && t.pixels.size() >= static_cast<size_t>(t.width) * t.height * 4) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        g.version = t.version;
        return g.tex;
    }

    GLuint texture(const Texture& t) {
        TexGpu& g = textures_[t.id()];
        if (g.tex && g.version == t.version) return g.tex;
        if (!g.tex) glGenTextures(1, &g.tex);
        glBindTexture(GL_TEXTURE_2D, g.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t.width > 0 && t.height > 0 && t.pixels.size() >= static_cast<size_t>(t.width) * t.height * 4)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
        g.version = t.version;
        return g.tex;
    }

    void detectTier() {
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const std::string renderer = r ? r : "unknown";
        Graphics::SetRendererName(renderer);
        GLint major = 3, minor = 3;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        std::string lower = renderer;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Software rasterisers get the lightest load; GL 4.3 hardware the most.
        int tier = 1;
        if (lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
            lower.find("swiftshader") != std::string::npos || lower.find("software") != std::string::npos)
            tier = 0;
        else if (major > 4 || (major == 4 && minor >= 3))
            tier = 2;
        Graphics::SetDetectedTier(tier);
    }

    ImFont* font(float px, bool bold) {
        auto& list = bold ? boldFonts_ : fonts_;
        for (size_t i = 0; i < list.size(); ++i)
            if (kFontSizes[i] >= px) return list[i];
        return list.back();
    }

    ImVec2 pt(Vec2 p) const { return ImVec2(p.x, height_ - p.y); }

    // A point of a widget turned about its rectangle's centre, on screen.
    ImVec2 turned(const UIRect& r, float angle, Vec2 p) const {
        if (angle != 0) {
            const Vec2 c = r.center(), d = p - c;
            const float cs = std::cos(angle), sn = std::sin(angle);
            p = c + Vec2(cs * d.x - sn * d.y, sn * d.x + cs * d.y);
        }
        return pt(p);
    }
    // A rectangle's part, turned with it, drawn with its texture's part.
    void quad(ImDrawList& dl, ImTextureID tex, const UIRect& whole, float angle, const UIRect& part, Vec2 uvTopLeft,
              Vec2 uvBottomRight, ImU32 col) {
        if (angle == 0) {
            dl.AddImage(tex, pt({part.min.x, part.max.y}), pt({part.max.x, part.min.y}), ImVec2(uvTopLeft.x, uvTopLeft.y),
                        ImVec2(uvBottomRight.x, uvBottomRight.y), col);
            return;
        }
        dl.AddImageQuad(tex, turned(whole, angle, {part.min.x, part.max.y}), turned(whole, angle, {part.max.x, part.max.y}),
                        turned(whole, angle, {part.max.x, part.min.y}), turned(whole, angle, {part.min.x, part.min.y}),
                        ImVec2(uvTopLeft.x, uvTopLeft.y), ImVec2(uvBottomRight.x, uvTopLeft.y),
                        ImVec2(uvBottomRight.x, uvBottomRight.y), ImVec2(uvTopLeft.x, uvBottomRight.y), col);
    }

    void fan(ImDrawList& dl, ImTextureID tex, const UIRect& r, Vec2 uvMin, Vec2 uvMax, ImU32 col, float fill, bool cw,
             float angle) {
        // A pie from the top, clockwise or not, in small steps.
        const int steps = std::max(2, static_cast<int>(64 * fill));
        const Vec2 c = r.center();
        const Vec2 half = r.size() * 0.5f;
        auto at = [&](float a) {
            // Map the angle onto the rectangle's edge so a square sprite fills fully.
            const Vec2 d(std::sin(a), std::cos(a));
            const float k = 1.0f / std::max(std::fabs(d.x), std::fabs(d.y));
            const Vec2 p = c + d * k * half;
            return p;
        };
        auto uvOf = [&](Vec2 p) {
            const Vec2 t = (p - r.min) / glm::max(r.size(), Vec2(1e-4f));
            return ImVec2(uvMin.x + (uvMax.x - uvMin.x) * t.x, uvMin.y + (uvMax.y - uvMin.y) * (1 - t.y));
        };
        dl.PushTextureID(tex);
        dl.PrimReserve(steps * 3, steps * 3);
        const float total = fill * 2 * math::kPi * (cw ? 1.0f : -1.0f);
        for (int i = 0; i < steps; ++i) {
            const Vec2 a = at(total * i / steps), b = at(total * (i + 1) / steps);
            const Vec2 centre = c;
            dl.PrimVtx(turned(r, angle, centre), uvOf(centre), col);
            dl.PrimVtx(turned(r, angle, a), uvOf(a), col);
            dl.PrimVtx(turned(r, angle, b), uvOf(b), col);
        }
        dl.PopTextureID();
    }

    void drawItem(ImDrawList& dl, const UIDrawItem& it) {
        const UIRect& r = it.rect;
        const ImU32 col = col32(it.color);
        const ImTextureID white = ImGui::GetIO().Fonts->TexID;
        const ImVec2 whiteUv = ImGui::GetIO().Fonts->TexUvWhitePixel;
        switch (it.kind) {
            case UIDrawItem::Kind::Rect:
                if (it.rotation != 0)
                    dl.AddQuadFilled(turned(r, it.rotation, {r.min.x, r.max.y}), turned(r, it.rotation, {r.max.x, r.max.y}),
                                     turned(r, it.rotation, {r.max.x, r.min.y}), turned(r, it.rotation, {r.min.x, r.min.y}), col);
                else
                    dl.AddRectFilled(pt({r.min.x, r.max.y}), pt({r.max.x, r.min.y}), col);
                break;
            case UIDrawItem::Kind::Image:
            case UIDrawItem::Kind::RawImage: {
                if (it.kind == UIDrawItem::Kind::RawImage && !it.texture) {
                    quad(dl, white, r, it.rotation, r, Vec2(whiteUv.x, whiteUv.y), Vec2(whiteUv.x, whiteUv.y), col);
                    break;
                }
                const ImTextureID tex = it.texture ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture(*it.texture))) : white;
                Vec2 uv0(0, 0), uv1(1, 1);
                if (!it.texture) uv0 = uv1 = Vec2(whiteUv.x, whiteUv.y);
                if (!it.filled || it.fill >= 1) {
                    quad(dl, tex, r, it.rotation, r, uv0, uv1, col);
                    break;
                }
                if (it.fill <= 0) break;
                if (it.fillMethod == Image::FillMethod::Radial360) {
                    fan(dl, tex, r, uv0, uv1, col, it.fill, it.clockwise, it.rotation);
                    break;
                }
                UIRect part = r;
                Vec2 p0 = uv0, p1 = uv1;  // uv of the top-left and bottom-right corners
                if (it.fillMethod == Image::FillMethod::Horizontal) {
                    const float w = r.size().x * it.fill;
                    if (it.fillOrigin == 0) { part.max.x = r.min.x + w; p1.x = uv0.x + (uv1.x - uv0.x) * it.fill; }
                    else { part.min.x = r.max.x - w; p0.x = uv1.x - (uv1.x - uv0.x) * it.fill; }
                } else {
                    const float h = r.size().y * it.fill;
                    if (it.fillOrigin == 0) { part.max.y = r.min.y + h; p0.y = uv1.y - (uv1.y - uv0.y) * it.fill; }
                    else { part.min.y = r.max.y - h; p1.y = uv0.y + (uv1.y - uv0.y) * it.fill; }
                }
                quad(dl, tex, r, it.rotation, part, p0, p1, col);
                break;
            }
            case UIDrawItem::Kind::Text: {
                if (it.text.empty() || it.fontPixels <= 0) break;
                ImFont* f = font(it.fontPixels, it.bold);
                const float wrap = std::max(1.0f, r.size().x);
                const ImVec2 size = f->CalcTextSizeA(it.fontPixels, FLT_MAX, wrap, it.text.c_str());
                const UIRect ink = PlaceText(r, it.alignment, Vec2(size.x, size.y));
                dl.AddText(f, it.fontPixels, pt({ink.min.x, ink.max.y}), col, it.text.c_str(), nullptr, wrap);
                break;
            }
            case UIDrawItem::Kind::Shapes: {
                const Vec2 centre = r.center();
                const float unit = 0.5f * std::min(r.size().x, r.size().y);
                auto at = [&](Vec2 p) { return turned(r, it.rotation, centre + p * unit); };
                if (it.clip) dl.PushClipRect(pt({r.min.x, r.max.y}), pt({r.max.x, r.min.y}), true);
                for (const DrawShape& s : *it.shapes) {
                    const ImU32 c = col32(tintOf(s.color, it.color));
                    switch (s.kind) {
                        case DrawShape::Kind::Triangle: {
                            // ImGui's smoothed edges want clockwise corners on screen.
                            ImVec2 p0 = at(s.a), p1 = at(s.b), p2 = at(s.c);
                            if ((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x) < 0) std::swap(p1, p2);
                            dl.AddTriangleFilled(p0, p1, p2, c);
                            break;
                        }
                        case DrawShape::Kind::Line:
                            dl.AddLine(at(s.a), at(s.b), c, std::max(1.0f, s.size * unit));
                            break;
                        case DrawShape::Kind::Circle:
                            dl.AddCircleFilled(at(s.a), std::max(1.0f, s.size * unit), c, 12);
                            break;
                    }
                }
                if (it.clip) dl.PopClipRect();
                break;
            }
            case UIDrawItem::Kind::Toggle: {
                // A box at the left with a tick when on.
                const float s = std::min(r.size().x, r.size().y);
                const Vec2 bmin(r.min.x, r.center().y - s * 0.5f), bmax(r.min.x + s, r.center().y + s * 0.5f);
                dl.AddRectFilled(pt({bmin.x, bmax.y}), pt({bmax.x, bmin.y}), col32(tintOf(Color(0.95f, 0.95f, 0.95f, 1), it.color)), s * 0.15f);
                if (it.on) {
                    const float k = s;
                    const ImVec2 p1 = pt({bmin.x + k * 0.22f, bmin.y + k * 0.52f});
                    const ImVec2 p2 = pt({bmin.x + k * 0.42f, bmin.y + k * 0.28f});
                    const ImVec2 p3 = pt({bmin.x + k * 0.80f, bmin.y + k * 0.76f});
                    dl.AddLine(p1, p2, col32(Color(0.1f, 0.55f, 0.2f, 1)), k * 0.12f);
                    dl.AddLine(p2, p3, col32(Color(0.1f, 0.55f, 0.2f, 1)), k * 0.12f);
                }
                break;
            }
            case UIDrawItem::Kind::Slider: {
                const float th = std::max(4.0f, r.size().y * 0.3f);
                const float cy = r.center().y;
                dl.AddRectFilled(pt({r.min.x, cy + th * 0.5f}), pt({r.max.x, cy - th * 0.5f}), col32(it.backgroundColor), th * 0.5f);
                const float x = r.min.x + r.size().x * it.value;
                dl.AddRectFilled(pt({r.min.x, cy + th * 0.5f}), pt({x, cy - th * 0.5f}), col32(tintOf(it.fillColor, it.color)), th * 0.5f);
                dl.AddCircleFilled(pt({x, cy}), r.size().y * 0.45f, col32(tintOf(Color::White(), it.color)));
                break;
            }
        }
    }
    static Color tintOf(const Color& a, const Color& t) { return {a.r * t.r, a.g * t.g, a.b * t.b, a.a * t.a}; }

    Window& window_;
    bool imgui_ = false;
    bool released_ = false;
    int width_ = 1, height_ = 1;
    GLuint meshProg_ = 0, particleProg_ = 0, instanceVbo_ = 0, particleVao_ = 0, particleVbo_ = 0;
    std::map<std::string, GLint> locs_;
    std::map<uint64_t, MeshGpu> meshes_;
    std::map<uint64_t, TexGpu> textures_, worldTextures_;
    std::vector<float> verts_;
    std::vector<ImFont*> fonts_, boldFonts_;
    ViewSetup view_;
};

}  // namespace

std::unique_ptr<RenderBackend> MakeGLRenderer(Window& window, std::string* error) {
    auto r = std::make_unique<GLRenderer>(window);
    if (!r->Init(error)) return nullptr;
    return r;
}

}  // namespace cv
