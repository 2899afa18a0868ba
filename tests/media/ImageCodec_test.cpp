// The decoder that outside pictures go through: PNG and JPEG in, RGBA out;
// sizes checked from the header, damaged data refused with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "platform/media/ImageCodec.h"

using namespace cv;

namespace {

// A picture with something in every channel, so swapped or lost channels show.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Red climbs from 0 at the left edge to 255 at the right, green likewise from top to
            // bottom. max keeps a picture one pixel wide or high from dividing by zero.
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            // Blue is a chequerboard of 8 pixel squares holding 20 or 220, so it follows neither
            // of the two ramps. At x 8, y 0 the sum is 1 and the value 220.
            p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 200 + 20);
            p[3] = 255;
        }
    return px;
}

// Helpers that return a value cannot use the ASSERT macros, which return void, so a failed
// encoding is recorded here and the string is returned all the same.
std::string Png(int w, int h) {
    std::string out, why;
    EXPECT_TRUE(EncodePng(w, h, Picture(w, h).data(), out, &why)) << why;
    return out;
}
std::string Jpeg(int w, int h) {
    std::string out, why;
    EXPECT_TRUE(EncodeJpeg(w, h, Picture(w, h).data(), 92, out, &why)) << why;
    return out;
}

// With no limits given, a default ImageLimits applies, which the refusals below show to be
// 4096x4096.
std::shared_ptr<Texture> Decode(const std::string& bytes, std::string* why, ImageLimits limits = {}) {
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limits, why);
}

// The CRC-32 that PNG chunks carry, worked one bit at a time: 0u - (c & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores integers highest byte first: 4097 is written as 00 00 10 01. The string must already
// reach at + 4, since bytes are replaced and not appended.
void PutBE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// A PNG whose header claims another size, its checksum made right again, so
// only the size check can refuse it.
std::string PngClaiming(uint32_t w, uint32_t h) {
    std::string png = Png(2, 2);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height...
    PutBE32(png, 16, w);
    PutBE32(png, 20, h);
    // The chunk checksum covers the type and the 13 data bytes, 17 in all from offset 12, but not
    // the length. It has to be computed after both sizes are written.
    PutBE32(png, 29, Crc32(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
    return png;
}

// A JPEG whose frame header claims another size.
std::string JpegClaiming(uint16_t w, uint16_t h) {
    // Walks the bytes from behind the two-byte start marker to the first frame header. FF C4
    // shares the high nibble but begins a Huffman table, so it is passed over. The bound i + 9
    // keeps the last byte written, i + 8, inside the string.
    std::string jpg = Jpeg(16, 16);
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
        if (static_cast<uint8_t>(jpg[i]) == 0xFF && (static_cast<uint8_t>(jpg[i + 1]) & 0xF0) == 0xC0 &&
            static_cast<uint8_t>(jpg[i + 1]) != 0xC4) {
            // FF Cn, length (2), precision (1), height (2), width (2)
            jpg[i + 5] = static_cast<char>(h >> 8);
            jpg[i + 6] = static_cast<char>(h & 0xff);
            jpg[i + 7] = static_cast<char>(w >> 8);
            jpg[i + 8] = static_cast<char>(w & 0xff);
            return jpg;
        }
    ADD_FAILURE() << "no frame header";
    return jpg;
}

}  // namespace

TEST(ImageCodec, PngAndJpegDecodeToTheirPictureWhateverTheyAreCalled) {
    const std::vector<uint8_t> want = Picture(40, 24);
    std::string why;
    auto png = Decode(Png(40, 24), &why);
    ASSERT_TRUE(png) << why;
    EXPECT_EQ(png->width, 40);
    EXPECT_EQ(png->height, 24);
    EXPECT_EQ(png->pixels, want) << "PNG is exact";

    const std::string jpegBytes = Jpeg(40, 24);
    EXPECT_EQ(SniffImageFormat(reinterpret_cast<const uint8_t*>(jpegBytes.data()), jpegBytes.size()), ImageFormat::Jpeg);
    auto jpg = Decode(jpegBytes, &why);
    ASSERT_TRUE(jpg) << why;
    ASSERT_EQ(jpg->pixels.size(), want.size());
    double diff = 0;
    for (size_t i = 0; i < want.size(); ++i) diff += std::abs(int(jpg->pixels[i]) - int(want[i]));
    EXPECT_LT(diff / want.size(), 8.0) << "JPEG is close";
    for (size_t i = 3; i < want.size(); i += 4) ASSERT_EQ(jpg->pixels[i], 255) << "opaque";

    // A grey JPEG comes out as RGBA too.
    std::vector<uint8_t> grey(16 * 8 * 4, 128);
    std::string out;
    ASSERT_TRUE(EncodeJpeg(16, 8, grey.data(), 90, out, &why)) << why;
    auto g = Decode(out, &why);
    ASSERT_TRUE(g) << why;
    EXPECT_NEAR(g->pixels[0], 128, 3);
    EXPECT_EQ(g->pixels[3], 255);

    // PNGs without alpha, in grey, or with 16-bit channels all come out as 8-bit RGBA.
    const struct {
        const char* name;
        png_uint_32 format;
        // The 16-bit channels are given as pairs of equal bytes, so the machine's byte order makes
        // no difference, and 0 and 65535 stay at the ends of the range when linear light is
        // converted to 8 bits.
        std::vector<uint8_t> pixel;  // one pixel as stored
        std::vector<uint8_t> rgba;
    } kinds[] = {
        {"grey", PNG_FORMAT_GRAY, {77}, {77, 77, 77, 255}},
        {"grey and alpha", PNG_FORMAT_GA, {77, 10}, {77, 77, 77, 10}},
        {"RGB", PNG_FORMAT_RGB, {1, 2, 3}, {1, 2, 3, 255}},
        {"16-bit RGBA", PNG_FORMAT_LINEAR_RGB_ALPHA, {0xff, 0xff, 0, 0, 0, 0, 0xff, 0xff}, {255, 0, 0, 255}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        png_image img;
        // libpng's simplified API needs the struct zeroed, its opaque pointer above all, and the
        // version set before use.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = 3;
        img.height = 2;
        img.format = k.format;
        std::vector<uint8_t> px;
        for (int i = 0; i < 6; ++i) px.insert(px.end(), k.pixel.begin(), k.pixel.end());
        // Goes in as the room in the buffer and comes back as the bytes written, to which the
        // string is then cut.
        png_alloc_size_t size = 1 << 16;
        std::string bytes(size, '\0');
        ASSERT_TRUE(png_image_write_to_memory(&img, bytes.data(), &size, 0, px.data(), 0, nullptr)) << img.message;
        bytes.resize(size);
        auto t = Decode(bytes, &why);
        ASSERT_TRUE(t) << why;
        ASSERT_EQ(t->pixels.size(), 24u);
        // Offset 20 is the last of the six pixels, 5 * 4, so a slip in row stride or channel count
        // shows as well.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(t->pixels[20 + c], k.rgba[c], 1) << c;
    }

    // Exactly at the limits is fine.
    ASSERT_TRUE(Decode(Png(32, 16), &why, {32, 16})) << why;
}

TEST(ImageCodec, DamagedTruncatedAndOversizedPicturesAreRefusedWithTheReason) {
    const std::string png = Png(64, 64);
    const std::string jpg = Jpeg(64, 64);
    std::string corruptPng = png;
    corruptPng[corruptPng.size() / 2] ^= 0x5a;  // inside the pixel data: its checksum no longer fits
    std::string corruptJpeg = jpg;
    for (size_t i = jpg.size() / 2; i < jpg.size() / 2 + 40; ++i) corruptJpeg[i] = static_cast<char>(0xFF);
    // The cuts follow the formats: the last 12 bytes of a PNG are its empty IEND chunk and the
    // last 2 of a JPEG its end marker, so those cases have lost no pixel data and must still be
    // refused.
    const struct {
        const char* name;
        std::string bytes;
        ImageLimits limits;
        const char* says;
    } cases[] = {
        {"nothing", "", {}, "no image data"},
        {"text", "<html>not found</html>", {}, "neither a PNG nor a JPEG"},
        {"the PNG signature alone", png.substr(0, 8), {}, "not a readable PNG"},
        {"PNG cut in its header", png.substr(0, 20), {}, "not a readable PNG"},
        {"PNG cut in its pixels", png.substr(0, png.size() / 2), {}, "broken PNG"},
        {"PNG without its end", png.substr(0, png.size() - 12), {}, "broken PNG"},
        {"PNG with a flipped byte", corruptPng, {}, "broken PNG"},
        {"PNG claiming 100000 x 100000", PngClaiming(100000, 100000), {}, "PNG of 100000x100000 is larger than 4096x4096"},
        {"PNG claiming 4097 x 1", PngClaiming(4097, 1), {}, "larger than"},
        {"PNG claiming 0 x 5", PngClaiming(0, 5), {}, "not a readable PNG"},
        {"PNG over a tighter limit", png, {32, 32}, "PNG of 64x64 is larger than 32x32"},
        {"the JPEG start alone", jpg.substr(0, 3), {}, "not a readable JPEG"},
        {"JPEG cut in its header", jpg.substr(0, 100), {}, "not a readable JPEG"},
        {"JPEG cut in its pixels", jpg.substr(0, jpg.size() / 2), {}, "broken JPEG"},
        {"JPEG without its end", jpg.substr(0, jpg.size() - 2), {}, "broken JPEG"},
        {"JPEG with scrambled data", corruptJpeg, {}, "broken JPEG"},
        {"JPEG claiming 60000 x 60000", JpegClaiming(60000, 60000), {}, "JPEG of 60000x60000 is larger than 4096x4096"},
        {"JPEG claiming 5000 x 10", JpegClaiming(5000, 10), {}, "larger than"},
        {"JPEG over a tighter limit", jpg, {64, 63}, "JPEG of 64x64 is larger than 64x63"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(Decode(c.bytes, &why, c.limits), nullptr);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST(ImageCodec, EveryCutOfAPictureIsRefusedAndNeverCrashes) {
    // Each length from nothing up to one byte short, for both formats.
    for (const std::string& whole : {Png(24, 12), Jpeg(24, 12)}) {
        int refused = 0;
        for (size_t n = 0; n < whole.size(); ++n) {
            // A fresh string in each round, so a reason left by an earlier cut cannot pass for
            // this one.
            std::string why;
            if (!Decode(whole.substr(0, n), &why)) {
                ++refused;
                EXPECT_FALSE(why.empty());
            }
        }
        EXPECT_EQ(refused, static_cast<int>(whole.size())) << "a cut picture is never taken";
    }
}
