// The cars' and the city's shapes and pictures: the committed files are what
// the generators write, they load as the game loads them, and their faces
// point the way they are seen from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/Assets.h"
#include "platform/core/Registry.h"
#include "platform/media/Media.h"
#include "platform/media/Mesh.h"
#include "platform/media/Texture.h"
#include "tools/citygen/CityLooks.h"
#include "tools/citygen/CityPlan.h"
#include "tools/garagegen/VehicleLooks.h"

namespace fs = std::filesystem;
using levelgen::MeshFile;

namespace {

// Compares the generated meshes and the facade picture with the committed files, then loads every
// mesh through the asset system and checks its normals and winding. Both tests walk the list from
// allMeshFiles, the city's meshes followed by the vehicles', so a mesh added to either generator
// is covered by both. dataDir is empty when the environment variable is unset, and each test stops
// there first. load points the media root at the source tree before asking for a mesh.
fs::path dataDir() {
    const char* src = std::getenv("CORVADINE_SOURCE_DIR");
    return src ? fs::path(src) / "data" : fs::path();
}

std::vector<MeshFile> allMeshFiles() {
    std::vector<MeshFile> all = citygen::BuildCityLooks(citygen::GeneratePlan({})).meshes;
    for (auto& m : garagegen::VehicleMeshFiles()) all.push_back(m);
    return all;
}

std::shared_ptr<cv::Mesh> load(const MeshFile& f, std::vector<std::string>& errors) {
    cv::SetMediaDataRoot(dataDir().string());
    cv::FieldContext ctx;
    auto m = std::static_pointer_cast<cv::Mesh>(cv::Assets::Load("Mesh", f.Asset(), ctx));
    // The context ends with this function, so its messages are copied out for the caller to print
    // when the mesh is null.
    errors = ctx.errors;
    return m;
}

// Six times the volume the triangles wrap, signed: positive when they face out.
double signedVolume(const cv::Mesh& m) {
    double v = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const cv::Vec3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
                       c = m.vertices[m.indices[i + 2]].position;
        // Each triangle and the origin span a tetrahedron, and this is six times its signed
        // volume. Corners (1,0,0), (0,1,0), (0,0,1) give 1; swapping two of them gives -1. Over a
        // closed mesh the parts outside the solid cancel, wherever the origin lies.
        v += glm::dot(a, glm::cross(b, c));
    }
    return v;
}

}  // namespace

TEST(LookFiles, TheCommittedMeshesAndFacadeAreWhatTheGeneratorsWrite) {
    ASSERT_FALSE(dataDir().empty()) << "run through ctest";
    const auto files = allMeshFiles();
    // An empty list would let the loop below pass without comparing a single file.
    ASSERT_FALSE(files.empty());
    for (const MeshFile& f : files) {
        SCOPED_TRACE(f.path);
        std::ifstream in(dataDir() / f.path);
        ASSERT_TRUE(in) << "run corvadine-citygen and corvadine-garagegen and commit their output";
        EXPECT_TRUE(nlohmann::json::parse(in) == f.numbers) << "run the generators and commit their output";
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> px = citygen::FacadePixels(w, h);
    std::string why;
    auto committed = cv::Texture::LoadPng((dataDir() / "textures" / "facade.png").string(), &why);
    ASSERT_TRUE(committed) << why;
    EXPECT_EQ(committed->width, w);
    EXPECT_EQ(committed->height, h);
    EXPECT_TRUE(committed->pixels == px) << "run corvadine-citygen and commit textures/facade.png";
}

TEST(LookFiles, EveryMeshLoadsSmoothAndFacesOutwards) {
    ASSERT_FALSE(dataDir().empty()) << "run through ctest";
    for (const MeshFile& f : allMeshFiles()) {
        SCOPED_TRACE(f.path);
        std::vector<std::string> errors;
        auto mesh = load(f, errors);
        ASSERT_TRUE(mesh) << (errors.empty() ? "" : errors[0]);
        // The file's own vertices, shared between triangles, not one per corner.
        ASSERT_EQ(mesh->vertices.size() * 3, f.numbers["positions"].size());
        // An index list longer than the vertex list proves that some vertices serve more than one
        // triangle.
        EXPECT_LT(mesh->vertices.size(), mesh->indices.size());
        const bool uvs = f.numbers.contains("uvs");
        for (size_t i = 0; i < mesh->vertices.size(); ++i) {
            const auto& v = mesh->vertices[i];
            ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-3f) << "vertex " << i;
            if (uvs) {
                // The file keeps two numbers per vertex in one flat list, so vertex i has its u at
                // 2 * i.
                EXPECT_EQ(v.uv.x, f.numbers["uvs"][2 * i].get<float>());
            }
        }
        // The bare file name, without folder or extension, decides which of the shape checks below
        // apply.
        const std::string name = fs::path(f.path).stem().string();
        if (name.find("_body") != std::string::npos) {
            // Closed solids: the faces wrap a positive volume, about the car's box.
            const cv::Vec3 size = mesh->boundsMax - mesh->boundsMin;
            // Divided by 6 this is the real volume. A body in a box of 2 by 1 by 4 must fill more
            // than 2.4 of its 8; one wound inside out comes out negative and fails.
            EXPECT_GT(signedVolume(*mesh) / 6, 0.3 * size.x * size.y * size.z) << "faces turned inwards";
        }
        if (name.rfind("city_Paint", 0) == 0 || name.rfind("city_Pavement", 0) == 0) {
            // Flat on the ground and seen from above: every face turns up.
            for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
                const auto& a = mesh->vertices[mesh->indices[i]];
                // The cross product of two edges follows the winding: edges along z and then x
                // give a normal straight up.
                const cv::Vec3 n = glm::cross(mesh->vertices[mesh->indices[i + 1]].position - a.position,
                                              mesh->vertices[mesh->indices[i + 2]].position - a.position);
                ASSERT_GT(n.y, 0) << "triangle " << i / 3 << " faces down";
                // The stored normal is checked apart from the winding, since either could be wrong
                // alone; 0.99 allows a tilt of about 8 degrees.
                ASSERT_GT(a.normal.y, 0.99f);
            }
        }
    }
    // Drops the loaded meshes so that they do not stay cached for tests that run later in the same
    // process.
    cv::Assets::Clear();
}
