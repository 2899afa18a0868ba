/*
 * Draws the game's picture with OpenGL 3.3 as a RenderBackend, and the interface through ImGui's
 * draw lists. A frame starts with BeginFrame, which picks the window or a multisampled target; an
 * optional shadow map comes next, then one BeginView per camera followed by its batches, marks and
 * particles, then DrawUI and EndFrame. Meshes and textures are uploaded on first use and again
 * when their version changes. The drawing methods share GL state and put back what they alter, so
 * a change in one can show up in the next.
 */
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
#include "platform/media/SkidMarks.h"
#include "platform/media/UIModule.h"
#include "platform/media/Window.h"

namespace cv {

namespace {

// Serves both normal meshes and blob shadows. For a blob the vertex slides along the sunlight to
// 0.03 above the ground: from height 2.03 over ground 0, with uSunDir.y = -0.8, t is (0.03 - 2.03)
// / -0.8 = 2.5. The test against -0.05 keeps a nearly level sun from dividing by almost zero, and
// max(t, 0) leaves lower vertices where they are. vLift is taken before the slide, because the
// fragment shader needs the original height. aWorld fills attribute locations 3 to 6, which mesh()
// sets up.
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

// Colours meshes, water and blob shadows. With 3 taps, h is 1 and the loop reads offsets -1, 0 and
// 1 both ways, averaging nine comparisons; 1 tap reads the centre alone. Points outside the shadow
// map count as fully lit, and shadows fade over the outer 18 percent so no border shows. vLight,
// computed per vertex, is used when both per-pixel lighting and shadow maps are off. Fog grows
// linearly: from 100 to 300, a point 200 away is half fogged. Water gets more opaque and more
// reflective at grazing angles.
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
uniform int uShadowOn;
uniform mat4 uShadowVP;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;   // one texel, in the map's 0..1
uniform float uShadowOffset;  // metres along the normal, against acne
uniform int uShadowTaps;
uniform int uWater;
uniform float uTime;
uniform vec3 uSkyHorizon;
uniform vec3 uSkyZenith;
out vec4 frag;

// How much of the sun reaches this point, 0..1.
float sunLight(vec3 n) {
    if (uShadowOn == 0) return 1.0;
    vec4 p = uShadowVP * vec4(vWorld + n * uShadowOffset, 1.0);
    vec3 c = p.xyz / p.w * 0.5 + 0.5;
    if (c.x <= 0.0 || c.x >= 1.0 || c.y <= 0.0 || c.y >= 1.0 || c.z >= 1.0) return 1.0;
    float lit = 0.0;
    float h = float(uShadowTaps - 1) * 0.5;
    for (int i = 0; i < uShadowTaps; ++i)
        for (int j = 0; j < uShadowTaps; ++j)
            lit += texture(uShadowMap, vec3(c.xy + (vec2(i, j) - h) * uShadowTexel, c.z));
    lit /= float(uShadowTaps * uShadowTaps);
    // Towards the map's edge the shadows thin out instead of stopping at a line.
    vec2 e = abs(c.xy - 0.5) * 2.0;
    return mix(lit, 1.0, smoothstep(0.82, 1.0, max(e.x, e.y)));
}

vec3 skyColour(vec3 dir) {
    return mix(uSkyHorizon, uSkyZenith, pow(clamp(dir.y, 0.0, 1.0), 0.55));
}

vec4 water() {
    // A few trains of waves crossing, their slopes summed into a normal.
    vec2 p = vWorld.xz;
    vec2 g = vec2(0.0);
    const vec2 d0 = vec2(0.8, 0.6), d1 = vec2(-0.45, 0.89), d2 = vec2(0.96, -0.28), d3 = vec2(-0.7, -0.71);
    g += d0 * cos(dot(d0, p) * 0.35 + uTime * 0.9) * 0.06;
    g += d1 * cos(dot(d1, p) * 0.62 + uTime * 1.3) * 0.045;
    g += d2 * cos(dot(d2, p) * 1.4 + uTime * 2.1) * 0.03;
    g += d3 * cos(dot(d3, p) * 2.9 + uTime * 3.0) * 0.018;
    vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
    vec3 toEye = uCamPos - vWorld;
    float dist = length(toEye);
    vec3 v = toEye / max(dist, 0.001);
    // Far off the ripples blur into a flat sheet.
    n = normalize(mix(n, vec3(0.0, 1.0, 0.0), clamp(dist / 600.0, 0.0, 0.7)));
    float fresnel = 0.03 + 0.97 * pow(1.0 - max(dot(n, v), 0.0), 5.0);
    vec3 r = reflect(-v, n);
    vec3 deep = uColor.rgb * (uAmbient + uSunColor * 0.5 * max(dot(n, -uSunDir), 0.0));
    vec3 c = mix(deep, skyColour(r), clamp(fresnel, 0.0, 1.0) * 0.85);
    float glint = pow(max(dot(r, -uSunDir), 0.0), 180.0);
    c += uSunColor * glint * 2.5 * sunLight(vec3(0.0, 1.0, 0.0));
    return vec4(c, mix(uColor.a, 1.0, fresnel));
}

void main() {
    if (uShadow == 1) {
        // What lies on the ground (roads, paint, the foot of a wall) casts
        // nothing onto it.
        if (vLift < 0.05) discard;
        frag = vec4(0.0, 0.0, 0.0, 0.35);
        return;
    }
    vec4 c;
    if (uWater == 1) {
        c = water();
    } else {
        vec3 light = vec3(1.0);
        if (uLit == 1) {
            if (uPerPixel == 1 || uShadowOn == 1) {
                vec3 n = normalize(vNormal);
                float ndl = max(dot(n, -uSunDir), 0.0);
                light = uAmbient + uSunColor * ndl * (ndl > 0.0 ? sunLight(n) : 1.0);
            } else {
                light = vLight;
            }
        }
        vec4 base = uColor;
        if (uTextured == 1) base *= texture(uTex, vUV);
        c = vec4(base.rgb * light, base.a);
    }
    if (uFogOn == 1) {
        float f = clamp((length(vWorld - uCamPos) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
        c.rgb = mix(c.rgb, uFogColor, f);
    }
    frag = c;
}
)";

// Depth only, from the sun.
const char* kDepthVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in mat4 aWorld;
uniform mat4 uLightVP;
void main() { gl_Position = uLightVP * (aWorld * vec4(aPos, 1.0)); }
)";

// Writes no colour; the rasteriser's own depth is all the shadow map keeps.
const char* kDepthFS = R"(#version 330 core
void main() {}
)";

// The sky: one triangle over the view, coloured by the direction it looks.
const char* kSkyVS = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Takes a point on the far plane back to the world and subtracts the camera to get the direction
// of the pixel. The gradient uses the same 0.55 power as skyColour in the mesh shader; the two
// must change together, or the water would reflect a different sky. fwidth measures how much toSun
// changes across a pixel, which makes the disc's rim about as soft at any resolution, and the 1e-5
// keeps the two edges of smoothstep apart.
const char* kSkyFS = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uSunDir;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform vec3 uSunDisc;
uniform float uSunCos;  // cosine of the disc's half angle
out vec4 frag;
void main() {
    vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - uCamPos);
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 c = mix(uHorizon, uZenith, pow(up, 0.55));
    // Haze just above the horizon, warmer towards the sun.
    float toSun = dot(dir, -uSunDir);
    c += uSunDisc * (pow(max(toSun, 0.0), 6.0) * 0.18 + pow(max(toSun, 0.0), 48.0) * 0.35);
    float edge = fwidth(toSun) * 1.5 + 1e-5;
    float disc = smoothstep(uSunCos - edge, uSunCos + edge, toSun);
    c = mix(c, uSunDisc * 1.15, disc);
    frag = vec4(c, 1.0);
}
)";

// Tyre marks: every quad of the pool in one draw, faded by age here so the
// pool is only written where a tyre laid something new.
const char* kMarksVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aStrength;
layout(location = 2) in float aBorn;
layout(location = 3) in float aSide;
uniform mat4 uViewProj;
uniform float uNow;
uniform float uLifetime;
uniform float uFadeTime;
uniform float uAlpha;
out float vAlpha;
out float vSide;
void main() {
    float age = uNow - aBorn;
    float fade = uFadeTime > 0.0 ? clamp((uLifetime - age) / uFadeTime, 0.0, 1.0) : 1.0;
    vAlpha = (age < 0.0 || age >= uLifetime) ? 0.0 : uAlpha * aStrength * fade;
    vSide = aSide;
    // A faded quad is moved out of the view so it costs no fragments.
    gl_Position = vAlpha > 0.0 ? uViewProj * vec4(aPos, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

// The tread factor swings between 0.6 and 1.0. As 31.4 is nearly 10 pi and vSide runs from 0 to 1,
// that makes about five grooves across the width.
const char* kMarksFS = R"(#version 330 core
in float vAlpha;
in float vSide;
uniform vec3 uColor;
out vec4 frag;
void main() {
    // Soft edges and a few grooves of tread across the mark.
    float edge = smoothstep(0.0, 0.18, vSide) * smoothstep(1.0, 0.82, vSide);
    float tread = 0.8 + 0.2 * sin(vSide * 31.4);
    frag = vec4(uColor, vAlpha * edge * tread);
}
)";

// The corners come in world space, already turned towards the camera by DrawParticles, so only the
// view and projection are left to apply here.
const char* kParticleVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec3 aShape;  // seed, cos and sin of the sprite's turn
uniform mat4 uViewProj;
out vec2 vUV;
out vec4 vColor;
out vec3 vShape;
void main() { vUV = aUV; vColor = aColor; vShape = aShape; gl_Position = uViewProj * vec4(aPos, 1.0); }
)";

// For smoke, three layers of noise weighted 0.6, 0.3 and 0.1 add up to a value in 0..1, which
// pushes the puff's rim in or out by up to 0.3 of its radius. The seed shifts the place where the
// noise is read, so puffs differ. top rebuilds the upward part of the sprite's offset from the
// sine and cosine that DrawParticles turned it by; both sides must use the same convention or the
// light would turn with the sprite. Almost invisible fragments are discarded to save blending.
const char* kParticleFS = R"(#version 330 core
in vec2 vUV;
in vec4 vColor;
in vec3 vShape;
uniform int uSmoke;
out vec4 frag;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
void main() {
    vec2 q = vUV * 2.0 - 1.0;
    float r = length(q);
    if (uSmoke == 0) {
        // Sparks and glows: a round soft dot.
        float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, r));
        if (a <= 0.003) discard;
        frag = vec4(vColor.rgb, a);
        return;
    }
    // A puff: a soft blob whose edge is broken up by noise, each particle
    // drawing its own part of the noise, denser in the middle.
    vec2 o = vec2(vShape.x * 37.0, vShape.x * 91.0);
    float n = noise(q * 2.2 + o) * 0.6 + noise(q * 4.7 + o * 1.7) * 0.3 + noise(q * 9.1 + o * 2.3) * 0.1;
    float shape = 1.0 - smoothstep(0.2, 0.95, r + (n - 0.5) * 0.6);
    // Thin tints read as a haze, not smoke: the puff's core is made denser.
    float a = min(1.0, vColor.a * 2.2 * shape * (0.55 + 0.6 * n));
    if (a <= 0.003) discard;
    // Lit from above: the sprite's turn undone to find its top.
    float top = dot(q, vec2(vShape.z, vShape.y)) * 0.5 + 0.5;
    frag = vec4(vColor.rgb * (0.78 + 0.3 * top), a);
}
)";

// Returns 0 on failure with the driver's message in *error, cut to the size of the log array. 0 is
// never a valid shader name, so callers can test it directly.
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

// Builds a program or returns 0 with *error set, leaving no GL objects behind in that case.
GLuint link(const char* vs, const char* fs, std::string* error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) { glDeleteShader(v); return 0; }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it together with the program. That lets
    // both be dropped here, whether the link worked or not.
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
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 becomes 128 and 1 becomes
    // 255. Values outside 0..1 are clamped first, since they would spill into the neighbouring
    // channel when packed.
    auto b = [](float v) { return static_cast<int>(math::Clamp01(v) * 255 + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

// Owns all GL objects it makes and borrows the window, which must outlive it. The objects belong
// to the window's GL context, so they have to be deleted while that context still exists.
class GLRenderer final : public RenderBackend {
public:
    explicit GLRenderer(Window& w) : window_(w) {}
    // If the window closed first, its beforeClose hook has already released everything and nothing
    // is left to do. Otherwise the hook is cleared before releasing, as it captures this object
    // and must not be called after it is gone.
    ~GLRenderer() override {
        if (!released_) {
            window_.beforeClose = nullptr;
            release();
        }
    }

    // Works after an Init that stopped halfway as well: names that were never made are 0, and GL
    // ignores 0 in its delete calls. ImGui goes first, while the context its backend draws with is
    // still there.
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
        glDeleteProgram(depthProg_);
        glDeleteProgram(skyProg_);
        glDeleteProgram(marksProg_);
        glDeleteVertexArrays(1, &emptyVao_);
        glDeleteVertexArrays(1, &marks_.vao);
        glDeleteBuffers(1, &marks_.vbo);
        glDeleteBuffers(1, &marks_.ebo);
        dropShadowMap();
        dropMsaa();
    }

    // Needs the window's context to be current. Returns false with *error set at the first thing
    // that fails; the destructor then frees what had been made so far.
    bool Init(std::string* error) {
        meshProg_ = link(kMeshVS, kMeshFS, error);
        if (!meshProg_) return false;
        particleProg_ = link(kParticleVS, kParticleFS, error);
        if (!particleProg_) return false;
        depthProg_ = link(kDepthVS, kDepthFS, error);
        if (!depthProg_) return false;
        skyProg_ = link(kSkyVS, kSkyFS, error);
        if (!skyProg_) return false;
        marksProg_ = link(kMarksVS, kMarksFS, error);
        if (!marksProg_) return false;
        glGenVertexArrays(1, &emptyVao_);
        GLint maxSamples = 0, maxTex = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
        maxSamples_ = std::max(0, static_cast<int>(maxSamples));
        maxTexture_ = std::max(0, static_cast<int>(maxTex));
        glGenBuffers(1, &instanceVbo_);
        glGenVertexArrays(1, &particleVao_);
        glGenBuffers(1, &particleVbo_);
        glBindVertexArray(particleVao_);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        // One vertex is 12 floats, or 48 bytes: position at byte 0, uv at 12, colour at 20, and
        // the seed with cosine and sine at 36. DrawParticles must write its values in exactly this
        // order.
        constexpr GLsizei kStride = kParticleFloats * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(5 * sizeof(float)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(9 * sizeof(float)));
        glBindVertexArray(0);
        detectTier();

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without these file names ImGui writes neither a settings file nor a log next to the
        // game.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        const std::string regular = FindFontFile(false), bold = FindFontFile(true);
        // Loads each size once in regular and once in bold. Both lists get one entry per size, in
        // the order of kFontSizes, because font() uses the same index for all three. A missing
        // bold face is replaced by the regular font of that size, so no entry is null.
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
        // The window calls this while its context still exists. Events stop going to ImGui before
        // release() destroys ImGui's context, or a late event would reach a context that is gone.
        window_.beforeClose = [this] {
            window_.forwardToImGui = false;
            release();
        };
        return true;
    }

    bool isNull() const override { return false; }

    // Reports what still works: once a shadow map or multisampled target has been refused, the
    // answer changes for the rest of the run. Callers should therefore ask again and not keep the
    // first result.
    RenderCaps caps() const override {
        RenderCaps c;
        c.shadowMaps = shadowOk_;
        c.maxShadowMapSize = std::min(4096, maxTexture_);
        c.maxSamples = msaaOk_ ? maxSamples_ : 0;
        return c;
    }

    // Must come first in a frame, since the later calls rely on width_, height_ and target_. When
    // multisampling is not asked for, is refused, or ends up below 2 samples, target_ is 0 and
    // drawing goes straight to the window.
    void BeginFrame(int w, int h, int samples) override {
        width_ = w;
        height_ = h;
        target_ = 0;
        if (samples > 0 && msaaOk_) target_ = msaaTarget(w, h, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, target_);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        // glClear obeys the depth and stencil write masks, so a mask left off by earlier drawing
        // would leave old values in the buffers.
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // Returns false, with the frame's target still bound, when there is no map to draw into; the
    // caller should then skip the depth batches. After true, the depth program and state stay set
    // for Draw calls with Pass::Depth until EndShadowMap.
    bool BeginShadowMap(const ShadowView& s) override {
        if (!shadowOk_ || !shadowTarget(s.size)) return false;
        shadow_ = s;
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glViewport(0, 0, s.size, s.size);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        // Back faces into the map, pushed a little further, so lit faces do
        // not shadow themselves; casters nearer the sun than the box clamp.
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_FRONT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);
        glEnable(GL_DEPTH_CLAMP);
        glUseProgram(depthProg_);
        glUniformMatrix4fv(glGetUniformLocation(depthProg_, "uLightVP"), 1, GL_FALSE, &s.viewProj[0][0]);
        return true;
    }

    // Goes back to the frame's own target and size, so BeginFrame must have run before the map was
    // begun. Setting shadowDrawn_ is what allows BeginView to use the map; views begun earlier in
    // the frame are drawn without it.
    void EndShadowMap() override {
        glDisable(GL_DEPTH_CLAMP);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glCullFace(GL_BACK);
        glBindFramebuffer(GL_FRAMEBUFFER, target_);
        glViewport(0, 0, width_, height_);
        shadowDrawn_ = true;
    }

    // Prepares one camera: clears its part of the picture and sets the mesh program's uniforms
    // that hold for the whole view. Draw sets just what differs between batches, so it must not
    // run before this.
    void BeginView(const ViewSetup& v) override {
        view_ = v;
        glViewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
        glEnable(GL_SCISSOR_TEST);
        // glClear ignores the viewport but respects the scissor box. Without the box, a small
        // camera's clear would wipe the whole picture, other cameras included.
        glScissor(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
        glClearColor(v.background.r, v.background.g, v.background.b, 1);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        // Depth and stencil are cleared even when the colour is kept, so this view lies over the
        // earlier ones and its blob shadows start with an unmarked stencil.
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
        // A scene without a sun is lit by this slanted, slightly warm light instead of going dark.
        // The direction is the way the light travels, so it points down.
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
        glUniform1f(loc("uTime"), v.time);
        const Color& hz = RenderSettings::skyHorizonColor;
        const Color& zn = RenderSettings::skyZenithColor;
        glUniform3f(loc("uSkyHorizon"), hz.r, hz.g, hz.b);
        glUniform3f(loc("uSkyZenith"), zn.r, zn.g, zn.b);
        glUniform1i(loc("uWater"), 0);
        // Three things must hold: the view brings a shadow setup, a map was finished this frame,
        // and its texture still exists. Otherwise the shader is told to treat everything as
        // sunlit.
        const bool shadowed = v.shadow && shadowDrawn_ && shadowTex_;
        glUniform1i(loc("uShadowOn"), shadowed ? 1 : 0);
        // Set even without shadows. Left at its default of 0, the shadow sampler would share unit
        // 0 with uTex, and GL refuses to draw when samplers of different types use one unit.
        glUniform1i(loc("uShadowMap"), 1);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadowed ? shadowTex_ : 0);
        glActiveTexture(GL_TEXTURE0);
        if (shadowed) {
            glUniformMatrix4fv(loc("uShadowVP"), 1, GL_FALSE, &v.shadow->viewProj[0][0]);
            glUniform1f(loc("uShadowTexel"), 1.0f / static_cast<float>(v.shadow->size));
            glUniform1f(loc("uShadowOffset"), v.shadow->texel() * 1.5f);
            // The shader runs taps times taps lookups and divides by that number, so 0 would
            // divide by zero, while 3 already means nine lookups per fragment.
            glUniform1i(loc("uShadowTaps"), std::clamp(v.shadow->filterTaps, 1, 3));
        }
        sunDir_ = sunDir;
        if (v.sky) drawSky(v, sunDir);
    }

    // Called from BeginView right after the clear, so whatever is drawn later covers the sky. It
    // leaves the mesh program in use, because loc() finds locations of that program alone and the
    // uniforms set afterwards go to whichever program is current.
    void drawSky(const ViewSetup& v, const Vec3& sunDir) {
        glUseProgram(skyProg_);
        // Directions only: the view without its translation.
        const Mat4 inv = glm::inverse(v.projection * v.view);
        // This inverse takes clip space all the way back to world positions, the camera's
        // translation included; the shader subtracts uCamPos to turn them into directions.
        glUniformMatrix4fv(glGetUniformLocation(skyProg_, "uInvViewProj"), 1, GL_FALSE, &inv[0][0]);
        glUniform3fv(glGetUniformLocation(skyProg_, "uCamPos"), 1, &v.position.x);
        glUniform3fv(glGetUniformLocation(skyProg_, "uSunDir"), 1, &sunDir.x);
        const Color& hz = RenderSettings::skyHorizonColor;
        const Color& zn = RenderSettings::skyZenithColor;
        const Color& sd = RenderSettings::sunDiscColor;
        glUniform3f(glGetUniformLocation(skyProg_, "uHorizon"), hz.r, hz.g, hz.b);
        glUniform3f(glGetUniformLocation(skyProg_, "uZenith"), zn.r, zn.g, zn.b);
        glUniform3f(glGetUniformLocation(skyProg_, "uSunDisc"), sd.r, sd.g, sd.b);
        // The setting is the disc's full width in degrees: 4 is halved to 2, whose cosine is about
        // 0.9994. The shader compares this with the cosine between the pixel's direction and the
        // sun, so a larger disc means a smaller number.
        glUniform1f(glGetUniformLocation(skyProg_, "uSunCos"),
                    std::cos(math::Clamp(RenderSettings::sunDiscSize, 0.1f, 30.0f) * 0.5f * math::Deg2Rad));
        // The sky neither tests nor writes depth. If it wrote depth, its triangle at the far plane
        // would compete with distant meshes.
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(emptyVao_);
        // No vertex data is bound: kSkyVS makes the corners (-1,-1), (3,-1) and (-1,3) from
        // gl_VertexID, one triangle that covers the whole view with no seam. A core profile still
        // wants a vertex array bound, which is what emptyVao_ is for.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glUseProgram(meshProg_);
    }

    // Draws one mesh b.count times in a single call, with one world matrix per instance. The same
    // path serves solid, blended and water materials and blob shadows; the depth pass leaves
    // early. State changed for one batch is undone at the end, so batches do not affect each
    // other.
    void Draw(const DrawBatch& b) override {
        MeshGpu& m = mesh(*b.mesh);
        if (m.count == 0) return;
        // A depth batch needs no material, which is why this comes before b.material is used. It
        // must not change the program either, as the next depth batch depends on it.
        if (b.pass == DrawBatch::Pass::Depth) {
            // The depth program and its state were set when the map began.
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.count) * sizeof(Mat4), b.worlds, GL_STREAM_DRAW);
            glBindVertexArray(m.vao);
            glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, b.count);
            glBindVertexArray(0);
            return;
        }
        const bool blob = b.pass == DrawBatch::Pass::Blob;
        glUseProgram(meshProg_);
        const ShaderInfo& sh = b.material->shader();
        const Color c = b.material->displayedColor();
        glUniform4f(loc("uColor"), c.r, c.g, c.b, c.a);
        glUniform1i(loc("uLit"), sh.lit ? 1 : 0);
        glUniform1i(loc("uFogOn"), RenderSettings::fog && sh.fog ? 1 : 0);
        glUniform1i(loc("uShadow"), blob ? 1 : 0);
        glUniform1i(loc("uWater"), sh.water && !blob ? 1 : 0);
        // A material's picture tints its colour (a shadow is only its shape).
        const Texture* tex = blob ? nullptr : b.material->mainTexture.get();
        glUniform1i(loc("uTextured"), tex ? 1 : 0);
        if (tex) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, worldTexture(*tex));
            glUniform1i(loc("uTex"), 0);
        }
        // Blended surfaces test depth but do not write it, so they do not hide other blended
        // things behind them that are drawn later. Their look then depends on draw order, which
        // the caller decides. Additive colours simply add up; a blob darkens even if its material
        // is additive.
        if (blob || sh.blend != ShaderInfo::Blend::Opaque) {
            glEnable(GL_BLEND);
            if (sh.blend == ShaderInfo::Blend::Additive && !blob) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        } else {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        if (blob) {
            // Flattening onto the ground can reverse a triangle's winding, so both sides are
            // drawn. The negative offset pulls the shadow towards the eye, ahead of the ground it
            // lies on.
            glDisable(GL_CULL_FACE);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-1, -1);
            // Each ground pixel darkens once, however many parts of an
            // object (or objects) fall on it: one shadow, not stacked slabs.
            glEnable(GL_STENCIL_TEST);
            // The stencil is 0 after BeginView's clear. The first shadow fragment that passes the
            // depth test raises it to 1, and later ones at that pixel fail the test for equality
            // with 0. Discarded fragments do not count.
            glStencilFunc(GL_EQUAL, 0, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        }
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(b.count) * sizeof(Mat4);
        // The data is replaced but the buffer object stays the same, and that is what each mesh's
        // vertex array points to. Calling glBufferData anew also lets the driver hand out fresh
        // memory instead of waiting for the previous batch to finish.
        glBufferData(GL_ARRAY_BUFFER, bytes, b.worlds, GL_STREAM_DRAW);
        glBindVertexArray(m.vao);
        glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, b.count);
        glBindVertexArray(0);
        if (blob) {
            glEnable(GL_CULL_FACE);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_STENCIL_TEST);
        }
        if (sh.water) glUniform1i(loc("uWater"), 0);
        // Depth writes go back on here, because opaque meshes and the next depth clear need them.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Draws the whole pool in one call and uploads only what changed. The vertex array and buffers
    // are made at the first pool that is not empty, then kept. Must run after the view's opaque
    // meshes, since marks are tested against their depth and blended over their colour.
    void DrawSkidMarks(const SkidMarks& marks, const ViewSetup& v) override {
        const int n = marks.size();
        if (n == 0) return;
        if (!marks_.vao) {
            glGenVertexArrays(1, &marks_.vao);
            glGenBuffers(1, &marks_.vbo);
            glGenBuffers(1, &marks_.ebo);
            glBindVertexArray(marks_.vao);
            glBindBuffer(GL_ARRAY_BUFFER, marks_.vbo);
            constexpr GLsizei kStride = kMarkFloats * sizeof(float);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(3 * sizeof(float)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(4 * sizeof(float)));
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(5 * sizeof(float)));
            glBindVertexArray(0);
        }
        glBindVertexArray(marks_.vao);
        glBindBuffer(GL_ARRAY_BUFFER, marks_.vbo);
        // A new pool, or a bigger one: the buffers made afresh, all of it copied.
        const bool fresh = marks_.pool != marks.id() || marks_.quads != n;
        // Another pool, or the same pool with another size, needs new storage and new indices. Per
        // quad that is 4 corners of 6 floats, 96 bytes, plus 6 indices. The indices depend only on
        // the number of quads, so later uploads leave them alone.
        if (fresh) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * 4 * kMarkFloats * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
            std::vector<uint32_t> idx(static_cast<size_t>(n) * 6);
            for (uint32_t q = 0; q < static_cast<uint32_t>(n); ++q) {
                const uint32_t k = q * 4;
                // Two triangles share the diagonal from the first to the third corner. Quad 2
                // starts at k = 8 and gives 8, 9, 10 and 8, 10, 11.
                const uint32_t tri[6] = {k, k + 1, k + 2, k, k + 2, k + 3};
                std::copy(tri, tri + 6, idx.begin() + q * 6);
            }
            // The element buffer binding is stored in the vertex array, so marks_.vao has to be
            // bound at this point for glDrawElements to find the indices.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, marks_.ebo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
            marks_.pool = marks.id();
            marks_.quads = n;
            marks_.revision = 0;
            uploadMarks(marks, 0, n);
        } else if (marks.revision() != marks_.revision) {
            // Only the slots written since the last upload, in at most two runs.
            const uint64_t changed = marks.revision() - marks_.revision;
            // A revision that went backwards, or as many writes as there are slots, means that
            // nothing in the buffer can be relied on, so all of it is copied again.
            if (marks.revision() < marks_.revision || changed >= static_cast<uint64_t>(n)) {
                uploadMarks(marks, 0, n);
            } else {
                // The revision counts quads written round and round the pool, so its remainder is
                // the next slot. With 100 slots, 95 uploaded and the pool now at 110, there are 15
                // changes: slots 95 to 99 in the first run, and 0 to 9 in the second. Writing to
                // the pool out of this order would leave stale quads on the card.
                const int first = static_cast<int>(marks_.revision % static_cast<uint64_t>(n));
                const int count = static_cast<int>(changed);
                const int run = std::min(count, n - first);
                uploadMarks(marks, first, run);
                if (count > run) uploadMarks(marks, 0, count - run);
            }
        }
        marks_.revision = marks.revision();
        glUseProgram(marksProg_);
        const Mat4 vp = v.projection * v.view;
        glUniformMatrix4fv(glGetUniformLocation(marksProg_, "uViewProj"), 1, GL_FALSE, &vp[0][0]);
        // v.time has to run on the same clock as the birth times in the pool, because the shader
        // subtracts them to get the age. With a lifetime of 30 and a fade time of 5, a mark aged
        // 28 shows at (30 - 28) / 5 = 0.4 of its strength; from 30 on it is gone.
        glUniform1f(glGetUniformLocation(marksProg_, "uNow"), v.time);
        glUniform1f(glGetUniformLocation(marksProg_, "uLifetime"), marks.lifetime);
        glUniform1f(glGetUniformLocation(marksProg_, "uFadeTime"), marks.fadeTime);
        glUniform1f(glGetUniformLocation(marksProg_, "uAlpha"), marks.color.a);
        glUniform3f(glGetUniformLocation(marksProg_, "uColor"), marks.color.r, marks.color.g, marks.color.b);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The marks lie flat on the road, so they are pulled towards the eye, and further than the
        // blob shadows' -1, to keep from flickering against either.
        glPolygonOffset(-2, -2);
        glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_INT, nullptr);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindVertexArray(0);
        glEnable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    // Copies count quads from slot first into the bound GL_ARRAY_BUFFER, which must be the marks'
    // buffer. The range must not run past the end of the pool; the caller splits a wrapped range
    // in two.
    void uploadMarks(const SkidMarks& marks, int first, int count) {
        if (count <= 0) return;
        markVerts_.resize(static_cast<size_t>(count) * 4 * kMarkFloats);
        float* out = markVerts_.data();
        for (int i = 0; i < count; ++i) {
            const SkidMarks::Quad& q = marks.quads()[static_cast<size_t>(first + i)];
            for (int k = 0; k < 4; ++k) {
                const Vec3& p = q.corners[k];
                // Corners 0 and 1 are the older end; 0 and 3 the left edge.
                const float values[kMarkFloats] = {p.x, p.y, p.z, q.strength[k < 2 ? 0 : 1], q.born, (k == 1 || k == 2) ? 1.0f : 0.0f};
                std::copy(values, values + kMarkFloats, out);
                out += kMarkFloats;
            }
        }
        // Offset and size are in bytes: slot 10 begins at 10 × 96 = 960.
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first) * 4 * kMarkFloats * sizeof(float),
                        static_cast<GLsizeiptr>(markVerts_.size() * sizeof(float)), markVerts_.data());
    }

    // Turns all particles into camera-facing quads on the CPU and draws them in one call. The
    // first system's blend mode is used for all of them, so the caller must not mix additive and
    // other systems in one list. A system without a material counts as alpha-blended and untinted.
    void DrawParticles(const std::vector<const ParticleSystem*>& systems, const ViewSetup& v) override {
        if (systems.empty()) return;
        const auto firstBlend = [](const ParticleSystem* p) {
            return p->material ? p->material->shader().blend : ShaderInfo::Blend::Alpha;
        };
        const bool additive = firstBlend(systems[0]) == ShaderInfo::Blend::Additive;
        // Blended puffs drawn farthest first, across every system, so nearer
        // smoke lies over farther smoke whichever car made it.
        order_.clear();
        for (size_t s = 0; s < systems.size(); ++s)
            for (size_t i = 0; i < systems[s]->particles().size(); ++i) {
                // The squared distance sorts the same as the distance and saves a square root per
                // particle.
                const Vec3 d = systems[s]->particles()[i].position - v.position;
                order_.push_back({glm::dot(d, d), static_cast<uint32_t>(s), static_cast<uint32_t>(i)});
            }
        if (order_.empty()) return;
        // Adding light gives the same sum in any order, so additive particles skip the sort.
        if (!additive) std::sort(order_.begin(), order_.end(), [](const Order& a, const Order& b) { return a.depth > b.depth; });
        verts_.clear();
        verts_.reserve(order_.size() * 6 * kParticleFloats);
        for (const Order& o : order_) {
            const ParticleSystem& p = *systems[o.system];
            const auto& q = p.particles()[o.index];
            Color tint = p.material ? p.material->displayedColor() : Color::White();
            // Goes from 0 at birth to 1 at the end. A lifetime of 0 counts as already over, which
            // avoids a division by zero and makes the particle invisible.
            const float life = q.lifetime > 0 ? math::Clamp01(q.age / q.lifetime) : 1;
            // Smoke swells quickly at first and then spreads slowly; it
            // thickens for a moment and thins out over the rest of its life.
            const float grow = 1.0f - (1.0f - life) * (1.0f - life);
            // The final 0.5 turns a full width into the half extent the corners need. At half its
            // life grow is 0.75, so a particle of size 2 that grows to 3 times has a factor of 2.5
            // and reaches 2.5 to either side.
            const float size = q.size * math::LerpUnclamped(1.0f, p.sizeOverLifetime, grow) * 0.5f;
            // Starts at a quarter of full strength, and the first factor reaches 1 at about 9
            // percent of the life, so a puff does not pop in. The second factor falls from 1 to 0:
            // at life 0.1 the product is about 0.86.
            const float fade = std::min(1.0f, life * 8.0f + 0.25f) * std::pow(1.0f - life, 1.4f);
            const Color c(q.color.r * tint.r, q.color.g * tint.g, q.color.b * tint.b, q.color.a * tint.a * fade);
            const float cs = std::cos(q.rotation), sn = std::sin(q.rotation);
            // The camera's right and up vectors, turned by the particle's angle, become the quad's
            // own axes, so it always faces the view. The fragment shader undoes this turn with the
            // same cosine and sine.
            const Vec3 r = (v.right * cs + v.up * sn) * size, u = (v.up * cs - v.right * sn) * size;
            const Vec3 corners[4] = {q.position - r - u, q.position + r - u, q.position + r + u, q.position - r + u};
            const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Six vertices of 12 floats per particle, without an index buffer, which matches the
            // reserve above and the vertex count passed to glDrawArrays.
            for (int k : {0, 1, 2, 0, 2, 3}) {
                verts_.insert(verts_.end(), {corners[k].x, corners[k].y, corners[k].z, uvs[k].x, uvs[k].y, c.r, c.g, c.b, c.a,
                                             q.shapeSeed, cs, sn});
            }
        }
        glUseProgram(particleProg_);
        const Mat4 vp = v.projection * v.view;
        glUniformMatrix4fv(glGetUniformLocation(particleProg_, "uViewProj"), 1, GL_FALSE, &vp[0][0]);
        glUniform1i(glGetUniformLocation(particleProg_, "uSmoke"), additive ? 0 : 1);
        glEnable(GL_BLEND);
        if (additive) glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(particleVao_);
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts_.size() * sizeof(float)), verts_.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(verts_.size() / kParticleFloats));
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
    }

    // Runs one whole ImGui frame. The items go into the background draw list, which needs no ImGui
    // window and keeps their order, so later items lie over earlier ones.
    void DrawUI(const std::vector<UIDrawItem>& items) override {
        glViewport(0, 0, width_, height_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // Draw in picture pixels even when the window has fewer points.
        io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
        // The SDL backend has just filled in both display values from the window, so they are
        // overridden after its NewFrame and before ImGui::NewFrame, which reads them.
        io.DisplayFramebufferScale = ImVec2(1, 1);
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        for (const auto& it : items) drawItem(*dl, it);
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    // Closes the frame. Without present the picture stays in the back buffer, where ReadPixels can
    // fetch it.
    void EndFrame(bool present) override {
        if (target_) {
            // The multisampled picture resolved into the window's.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Resolving samples needs source and destination rectangles of the same size, so no
            // scaling can happen here. Only colour is copied, as depth and stencil are not used
            // after this.
            glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            target_ = 0;
        }
        // The next frame has to draw its own map before shadows are used again; one from an
        // earlier frame would no longer fit the scene.
        shadowDrawn_ = false;
        if (present) window_.Swap();
    }

    // Reads the window's back buffer. A multisampled frame must therefore have been resolved by
    // EndFrame, and the frame should not have been presented, because a swap leaves the back
    // buffer undefined. Returns false if GL reports an error.
    bool ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h) override {
        w = width_;
        h = height_;
        rgba.resize(static_cast<size_t>(w) * h * 4);
        // Rows are packed without padding, to match the w × 4 bytes per row assumed below.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // GL's rows start at the bottom; files start at the top.
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
        // Swaps rows from the outside in. With 5 rows that is 0 with 4 and 1 with 3, while the
        // middle one stays.
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* a = rgba.data() + static_cast<size_t>(y) * w * 4;
            uint8_t* b = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
        // Blending leaves arbitrary alpha in the picture; forcing it to 255 keeps a saved image
        // from looking see-through.
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return glGetError() == GL_NO_ERROR;
    }

private:
    // Must stay in rising order, as font() takes the first size that is large enough.
    static constexpr float kFontSizes[3] = {18, 36, 72};
    static constexpr int kParticleFloats = 12;  // position, uv, colour, seed and turn
    static constexpr int kMarkFloats = 6;       // position, strength, birth, side

    // The depth texture of the sun's view, made again when its size changes.
    // A driver that refuses it turns the maps off for the rest of the run.
    bool shadowTarget(int size) {
        if (shadowFbo_ && shadowSize_ == size) return true;
        dropShadowMap();
        glGenTextures(1, &shadowTex_);
        glBindTexture(GL_TEXTURE_2D, shadowTex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        // With comparison switched on, a lookup gives the result of the depth test instead of a
        // depth, which is what sampler2DShadow in the mesh shader expects. Linear filtering then
        // blends neighbouring results, so even one tap has a slightly soft edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &shadowFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
        // The framebuffer has no colour attachment, so it must be told not to draw or read one, or
        // it would count as incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Binds the frame's target again before the check, so a refusal does not leave the caller
        // drawing into a framebuffer that is about to be deleted.
        glBindFramebuffer(GL_FRAMEBUFFER, target_);
        if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
            Log::Warning("Shadow maps are not available here (" + std::to_string(status) + "); blob shadows instead");
            dropShadowMap();
            shadowOk_ = false;
            return false;
        }
        shadowSize_ = size;
        return true;
    }
    // Zeroing the names and the size makes a second call harmless and forces shadowTarget to build
    // anew.
    void dropShadowMap() {
        if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
        if (shadowTex_) glDeleteTextures(1, &shadowTex_);
        shadowFbo_ = shadowTex_ = 0;
        shadowSize_ = 0;
    }

    // The multisampled picture the frame draws into, made again when the
    // window or the sample count changes; 0 (the window itself) when refused.
    GLuint msaaTarget(int w, int h, int samples) {
        // A request above the driver's limit is lowered to it: 8 on a card that allows 4 gives 4.
        // Below 2 there is nothing to smooth, so the window is used directly.
        samples = std::min(samples, maxSamples_);
        if (samples < 2) return 0;
        if (msaaFbo_ && msaaW_ == w && msaaH_ == h && msaaSamples_ == samples) return msaaFbo_;
        dropMsaa();
        glGenRenderbuffers(1, &msaaColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &msaaDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
        // The stencil part is needed as well as the depth, because blob shadows mark their pixels
        // there.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &msaaFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Leaves the window's framebuffer bound; BeginFrame binds the returned target itself.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
            Log::Warning("Multisampling is not available here (" + std::to_string(status) + "); drawing without it");
            dropMsaa();
            msaaOk_ = false;
            return 0;
        }
        msaaW_ = w;
        msaaH_ = h;
        msaaSamples_ = samples;
        return msaaFbo_;
    }
    void dropMsaa() {
        if (msaaFbo_) glDeleteFramebuffers(1, &msaaFbo_);
        if (msaaColor_) glDeleteRenderbuffers(1, &msaaColor_);
        if (msaaDepth_) glDeleteRenderbuffers(1, &msaaDepth_);
        msaaFbo_ = msaaColor_ = msaaDepth_ = 0;
        msaaW_ = msaaH_ = msaaSamples_ = 0;
    }
    // A mesh's buffers on the card, with the version of the data they hold. vao is 0 until the
    // first upload.
    struct MeshGpu {
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei count = 0;
        uint64_t version = 0;
    };
    struct TexGpu {
        GLuint tex = 0;
        uint64_t version = 0;
    };

    // Remembers uniform locations of the mesh program by name, so the driver is asked once per
    // name. A name the program lacks is remembered as -1, which the glUniform calls ignore. The
    // other programs look theirs up directly.
    GLint loc(const char* name) {
        auto it = locs_.find(name);
        if (it != locs_.end()) return it->second;
        const GLint l = glGetUniformLocation(meshProg_, name);
        locs_[name] = l;
        return l;
    }

    // Uploads the mesh if it is new or its version changed, otherwise hands back the stored entry.
    // Code that edits a mesh must raise its version to be seen here. The reference stays valid
    // while other meshes are added, as std::map does not move its entries.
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
        // A mat4 attribute takes four locations, one per column, so 3 to 6 are filled at offsets
        // 0, 16, 32 and 48. The divisor of 1 moves on once per instance instead of once per
        // vertex. instanceVbo_ must exist by now, and Init makes it before anything can be drawn.
        for (int i = 0; i < 4; ++i) {
            glEnableVertexAttribArray(3 + i);
            glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Mat4), reinterpret_cast<void*>(sizeof(Vec4) * i));
            glVertexAttribDivisor(3 + i, 1);
        }
        glBindVertexArray(0);
        // An empty mesh ends up with a count of 0, on which Draw returns early.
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
        // Guards against reading past the pixel data: 4 bytes per pixel, so 64 x 64 needs 16384.
        // If there are too few the upload is skipped, but the version is still noted, so nothing
        // is tried again until the texture changes.
        if (t.width > 0 && t.height > 0 && t.pixels.size() >= static_cast<size_t>(t.width) * t.height * 4) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        g.version = t.version;
        return g.tex;
    }

    // The interface's counterpart of worldTexture, with its own cache because wrapping and
    // filtering belong to the texture object. Clamping keeps a sprite's opposite edge from
    // bleeding in, and no mipmaps are made. A picture used both in the world and in the interface
    // is uploaded twice.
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

    // Sorts the graphics card into tier 0, 1 or 2 from its name and GL version and passes the
    // result to Graphics. Names are compared in lower case. GL 3.3 or 4.1 gives 1 and 4.3 or later
    // gives 2, but a software renderer gets 0 whatever version it reports.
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

    // Takes the smallest loaded size that is at least px, since shrinking glyphs looks sharper
    // than enlarging them: 20 uses 36. Beyond 72 the largest is enlarged. Expects Init to have
    // filled both lists.
    ImFont* font(float px, bool bold) {
        auto& list = bold ? boldFonts_ : fonts_;
        for (size_t i = 0; i < list.size(); ++i)
            if (kFontSizes[i] >= px) return list[i];
        return list.back();
    }

    // Interface coordinates start at the bottom, ImGui's at the top: in a picture 720 high, y =
    // 700 becomes 20.
    ImVec2 pt(Vec2 p) const { return ImVec2(p.x, height_ - p.y); }

    // A point of a widget turned about its rectangle's centre, on screen.
    ImVec2 turned(const UIRect& r, float angle, Vec2 p) const {
        if (angle != 0) {
            // Turns the point before pt() flips it, while y still points up, so a positive angle
            // is counter-clockwise on screen. The angle is in radians.
            const Vec2 c = r.center(), d = p - c;
            const float cs = std::cos(angle), sn = std::sin(angle);
            p = c + Vec2(cs * d.x - sn * d.y, sn * d.x + cs * d.y);
        }
        return pt(p);
    }
    // A rectangle's part, turned with it, drawn with its texture's part.
    void quad(ImDrawList& dl, ImTextureID tex, const UIRect& whole, float angle, const UIRect& part, Vec2 uvTopLeft,
              Vec2 uvBottomRight, ImU32 col) {
        // An upright part needs just two opposite corners. A turned one passes all four, each
        // rotated about the centre of the whole widget and not of the part, so a partly filled bar
        // stays in line with its frame.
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
            // Stretches the unit direction until its longer side is 1, which puts the point on the
            // edge of a square. At 45 degrees both parts are 0.707, k is 1.414, and the point
            // lands in the corner; half then fits it to the rectangle.
            const float k = 1.0f / std::max(std::fabs(d.x), std::fabs(d.y));
            const Vec2 p = c + d * k * half;
            return p;
        };
        auto uvOf = [&](Vec2 p) {
            // Turns a position into texture coordinates, with y flipped because texture rows run
            // from the top. The lower bound on the size avoids dividing by zero for a flat
            // rectangle.
            const Vec2 t = (p - r.min) / glm::max(r.size(), Vec2(1e-4f));
            return ImVec2(uvMin.x + (uvMax.x - uvMin.x) * t.x, uvMin.y + (uvMax.y - uvMin.y) * (1 - t.y));
        };
        dl.PushTextureID(tex);
        // The reserved numbers must match the PrimVtx calls below exactly: three vertices and
        // three indices for each step.
        dl.PrimReserve(steps * 3, steps * 3);
        // Angle 0 points up and positive angles go to the right. A quarter fill uses 16 steps over
        // pi / 2, and counter-clockwise is the same with a negative angle. Neighbouring triangles
        // compute their shared edge from the same i, so no gaps open up.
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

    // Translates one interface item into ImGui primitives. Positions stay in bottom-up interface
    // coordinates until pt() or turned() converts them, so the top left corner is written as
    // (min.x, max.y).
    void drawItem(ImDrawList& dl, const UIDrawItem& it) {
        const UIRect& r = it.rect;
        const ImU32 col = col32(it.color);
        // The font atlas holds a white pixel. Drawing plain areas with it gives the bare tint, and
        // they can share a draw call with text.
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
                // A raw image without a texture is a plain coloured area and ignores the fill
                // settings.
                if (it.kind == UIDrawItem::Kind::RawImage && !it.texture) {
                    quad(dl, white, r, it.rotation, r, Vec2(whiteUv.x, whiteUv.y), Vec2(whiteUv.x, whiteUv.y), col);
                    break;
                }
                const ImTextureID tex = it.texture ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture(*it.texture))) : white;
                Vec2 uv0(0, 0), uv1(1, 1);
                if (!it.texture) uv0 = uv1 = Vec2(whiteUv.x, whiteUv.y);
                // From here on the fill lies strictly between 0 and 1, which the partial drawing
                // below counts on.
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
                    // Cuts rectangle and texture by the same share, so the picture is uncovered
                    // and not squeezed. For a width of 200 and a fill of 0.25, origin 0 keeps the
                    // left 50 pixels with u from 0 to 0.25; any other origin keeps the right 50
                    // with u from 0.75 to 1.
                    const float w = r.size().x * it.fill;
                    if (it.fillOrigin == 0) { part.max.x = r.min.x + w; p1.x = uv0.x + (uv1.x - uv0.x) * it.fill; }
                    else { part.min.x = r.max.x - w; p0.x = uv1.x - (uv1.x - uv0.x) * it.fill; }
                } else {
                    // Same for the height, with v running downwards: origin 0 keeps the bottom, so
                    // at a fill of 0.25 the upper edge moves to v = 0.75.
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
                // ImGui takes a wrap width of 0 as no wrapping at all, so a collapsed rectangle
                // gets 1 instead. Measuring and drawing must use the same width, or the placed
                // text would not match its measured size.
                const float wrap = std::max(1.0f, r.size().x);
                const ImVec2 size = f->CalcTextSizeA(it.fontPixels, FLT_MAX, wrap, it.text.c_str());
                const UIRect ink = PlaceText(r, it.alignment, Vec2(size.x, size.y));
                dl.AddText(f, it.fontPixels, pt({ink.min.x, ink.max.y}), col, it.text.c_str(), nullptr, wrap);
                break;
            }
            case UIDrawItem::Kind::Shapes: {
                const Vec2 centre = r.center();
                // Shapes are given in units of half the shorter side, around the centre. In a 200
                // by 100 rectangle one unit is 50 pixels, so shapes keep their proportions in a
                // wide widget.
                const float unit = 0.5f * std::min(r.size().x, r.size().y);
                auto at = [&](Vec2 p) { return turned(r, it.rotation, centre + p * unit); };
                // The clip area is the upright rectangle even if the shapes are turned. The pop
                // after the loop must use the same condition.
                if (it.clip) dl.PushClipRect(pt({r.min.x, r.max.y}), pt({r.max.x, r.min.y}), true);
                for (const DrawShape& s : *it.shapes) {
                    const ImU32 c = col32(tintOf(s.color, it.color));
                    switch (s.kind) {
                        case DrawShape::Kind::Triangle: {
                            // ImGui's smoothed edges want clockwise corners on screen.
                            ImVec2 p0 = at(s.a), p1 = at(s.b), p2 = at(s.c);
                            // On screen y points down, so a positive cross product means
                            // clockwise: (0,0), (10,0), (0,10) gives 100 and stays. A negative one
                            // has two corners swapped.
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
                    // The points of the tick are fractions of the box measured from its bottom
                    // left corner. For a box of 20 they are (4.4, 10.4), (8.4, 5.6) and (16,
                    // 15.2).
                    const ImVec2 p1 = pt({bmin.x + k * 0.22f, bmin.y + k * 0.52f});
                    const ImVec2 p2 = pt({bmin.x + k * 0.42f, bmin.y + k * 0.28f});
                    const ImVec2 p3 = pt({bmin.x + k * 0.80f, bmin.y + k * 0.76f});
                    dl.AddLine(p1, p2, col32(Color(0.1f, 0.55f, 0.2f, 1)), k * 0.12f);
                    dl.AddLine(p2, p3, col32(Color(0.1f, 0.55f, 0.2f, 1)), k * 0.12f);
                }
                break;
            }
            case UIDrawItem::Kind::Slider: {
                // The bar takes 30 percent of the height but at least 4 pixels: a height of 20
                // gives 6, with a knob of radius 9. The value is used as a share of the width and
                // is not clamped here, so it should lie in 0..1.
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
    GLuint depthProg_ = 0, skyProg_ = 0, marksProg_ = 0, emptyVao_ = 0;
    int maxSamples_ = 0, maxTexture_ = 0;
    // The two Ok flags start out true and go false for good at the first refusal, so a failing
    // driver is not asked again every frame. shadowDrawn_ lasts for one frame.
    bool shadowOk_ = true, msaaOk_ = true, shadowDrawn_ = false;
    GLuint shadowFbo_ = 0, shadowTex_ = 0;
    int shadowSize_ = 0;
    ShadowView shadow_;
    // target_ is what the current frame draws into: msaaFbo_, or 0 for the window. EndFrame sets
    // it back to 0 after resolving.
    GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0, target_ = 0;
    int msaaW_ = 0, msaaH_ = 0, msaaSamples_ = 0;
    Vec3 sunDir_{0, -1, 0};
    // Remembers which pool the buffer holds, how many quads it has room for and up to which
    // revision it was filled. DrawSkidMarks compares these to decide how much to upload.
    struct MarksGpu {
        GLuint vao = 0, vbo = 0, ebo = 0;
        uint64_t pool = 0, revision = 0;
        int quads = 0;
    } marks_;
    std::vector<float> markVerts_;
    // One particle to draw: its squared distance from the camera, and where to find it. Sorting
    // these small records leaves the systems' own particles in place.
    struct Order {
        float depth;
        uint32_t system, index;
    };
    std::vector<Order> order_;
    std::map<std::string, GLint> locs_;
    // The caches are keyed by the id of the mesh or texture, and entries stay until release(),
    // even if the object they were made from is gone.
    std::map<uint64_t, MeshGpu> meshes_;
    std::map<uint64_t, TexGpu> textures_, worldTextures_;
    std::vector<float> verts_;
    std::vector<ImFont*> fonts_, boldFonts_;
    ViewSetup view_;
};

}  // namespace

// Gives null with *error set when Init fails. The window must have a current GL context at this
// point and must outlive the renderer, which keeps a reference to it.
std::unique_ptr<RenderBackend> MakeGLRenderer(Window& window, std::string* error) {
    auto r = std::make_unique<GLRenderer>(window);
    if (!r->Init(error)) return nullptr;
    return r;
}

}  // namespace cv
