#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"

namespace cv {

// RGBA8 image in memory, rows from the top. Sprites of images and textures
// of raw images are both textures; the backend uploads on first use and
// after `version` changes.
class Texture {
public:
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
    uint64_t version = 1;

    static std::shared_ptr<Texture> Solid(Color c, int w = 4, int h = 4);
    // PNG from a file or from memory; nullptr with *error on failure.
    // Pictures larger than maxSide on a side are refused.
    static std::shared_ptr<Texture> LoadPng(const std::string& path, std::string* error, int maxSide = 8192);
    static std::shared_ptr<Texture> DecodePng(const uint8_t* data, size_t size, std::string* error, int maxSide = 8192);
    uint64_t id() const { return id_; }
    Texture();

private:
    uint64_t id_;
};

// Writes RGBA8 rows (top first) as a PNG file.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error);

}  // namespace cv
