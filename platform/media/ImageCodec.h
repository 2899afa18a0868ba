#pragma once
// Pictures from outside (downloaded banners, files that may have been
// damaged) become textures here and nowhere else. The size in the header is
// checked before a single pixel is allocated, and truncated or corrupt data
// is refused with the reason, never half-decoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/Texture.h"

namespace cv {

struct ImageLimits {
    int maxWidth = 4096;
    int maxHeight = 4096;
};

enum class ImageFormat { Unknown, Png, Jpeg };

// By the first bytes, whatever a name or a server says.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size);

// A PNG or JPEG in memory to an RGBA texture; nullptr with *error when the
// data is neither, is larger than the limits, or is truncated or corrupt.
// Safe on any bytes at all.
std::shared_ptr<Texture> DecodeImage(const uint8_t* data, size_t size, const ImageLimits& limits, std::string* error);

// RGBA rows (top first) to PNG or JPEG bytes: the sample banners and the
// tests' pictures. JPEG drops the alpha.
bool EncodePng(int width, int height, const uint8_t* rgba, std::string& out, std::string* error);
bool EncodeJpeg(int width, int height, const uint8_t* rgba, int quality, std::string& out, std::string* error);

}  // namespace cv
