/*
 * Makes RGBA8 textures from a flat colour or a PNG, and writes such pixels back out, through
 * libpng's simplified API. LoadPng reads a file under a byte cap and hands it to DecodePng, which
 * checks the dimensions before it allocates pixels. Failures come back as nullptr or false, with
 * the reason in *error when the caller passed one.
 */
#include "platform/media/Texture.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <png.h>

#include "platform/core/FileRead.h"

namespace cv {

namespace {
// Atomic, so textures made on different threads still draw different ids; counting starts at 1.
std::atomic<uint64_t> nextTextureId{1};
}

Texture::Texture() : id_(nextTextureId++) {}

std::shared_ptr<Texture> Texture::Solid(Color c, int w, int h) {
    auto t = std::make_shared<Texture>();
    t->width = w;
    t->height = h;
    t->pixels.resize(static_cast<size_t>(w) * h * 4);
    // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    const uint8_t px[4] = {static_cast<uint8_t>(math::Clamp01(c.r) * 255 + 0.5f), static_cast<uint8_t>(math::Clamp01(c.g) * 255 + 0.5f),
                           static_cast<uint8_t>(math::Clamp01(c.b) * 255 + 0.5f), static_cast<uint8_t>(math::Clamp01(c.a) * 255 + 0.5f)};
    for (size_t i = 0; i < t->pixels.size(); i += 4) std::memcpy(&t->pixels[i], px, 4);
    return t;
}

std::shared_ptr<Texture> Texture::DecodePng(const uint8_t* data, size_t size, std::string* error, int maxSide) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // Only the header is read here, which gives the dimensions before any pixel memory is taken.
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        if (error) *error = std::string("not a readable PNG: ") + img.message;
        return nullptr;
    }
    // This bounds the allocation below: at the default maxSide of 8192 the pixels take at most 256
    // MiB.
    if (img.width == 0 || img.height == 0 || img.width > static_cast<png_uint_32>(maxSide) ||
        img.height > static_cast<png_uint_32>(maxSide)) {
        if (error) *error = "PNG of " + std::to_string(img.width) + "x" + std::to_string(img.height) + " is too large";
        // The begun read holds libpng state that finishing would release, so leaving early has to
        // free it.
        png_image_free(&img);
        return nullptr;
    }
    // Must come before PNG_IMAGE_SIZE, which depends on the format; libpng converts other colour
    // types and depths to it while reading.
    img.format = PNG_FORMAT_RGBA;
    auto t = std::make_shared<Texture>();
    t->width = static_cast<int>(img.width);
    t->height = static_cast<int>(img.height);
    t->pixels.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, t->pixels.data(), 0, nullptr)) {
        if (error) *error = std::string("broken PNG: ") + img.message;
        png_image_free(&img);
        return nullptr;
    }
    return t;
}

std::shared_ptr<Texture> Texture::LoadPng(const std::string& path, std::string* error, int maxSide) {
    // A compressed picture is far smaller than its pixels; more than this is
    // not a texture.
    constexpr size_t kMaxPngBytes = size_t(64) << 20;
    std::string bytes, why;
    if (!ReadWholeFile(path, kMaxPngBytes, bytes, &why)) {
        if (error) *error = "cannot read " + path + ": " + why;
        return nullptr;
    }
    auto t = DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error, maxSide);
    if (t) t->name = path;
    return t;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows. No buffer length is passed, so rgba must hold
    // width * height * 4 bytes.
    if (!png_image_write_to_file(&img, path.c_str(), 0, rgba, 0, nullptr)) {
        if (error) *error = "cannot write " + path + ": " + img.message;
        return false;
    }
    return true;
}

}  // namespace cv
