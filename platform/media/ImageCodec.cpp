/*
 * Decodes PNG and JPEG bytes into RGBA textures and encodes RGBA pixels back to either format.
 * DecodeImage picks a decoder by the leading bytes; the decoder reads the header, checks the size
 * against the limits, and then allocates and fills the pixels. The decoding and JPEG encoding
 * steps sit in helpers that each set their own jump point and return false on an error, with its
 * text left in the reader or writer struct. Their callers own the vectors and shared pointers,
 * release the library's state and pass the text on through fail.
 */
#include "platform/media/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace cv {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A progressive JPEG may spread itself over any number of scans, each one a
// pass over the whole picture; real ones use about ten.
constexpr int kMaxJpegScans = 100;

// Returns false so that a bool function can report and leave in one statement; error may be null.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string sizeText(unsigned long w, unsigned long h) { return std::to_string(w) + "x" + std::to_string(h); }

// Works on the header's numbers before pixel memory is asked for, so a small file claiming a huge
// picture costs no such allocation. A size equal to the limit passes.
bool withinLimits(unsigned long w, unsigned long h, const ImageLimits& limits, const char* kind, std::string* error) {
    if (w == 0 || h == 0) return fail(error, std::string(kind) + " of " + sizeText(w, h) + " has no pixels");
    if (w > static_cast<unsigned long>(limits.maxWidth) || h > static_cast<unsigned long>(limits.maxHeight))
        return fail(error, std::string(kind) + " of " + sizeText(w, h) + " is larger than " +
                               sizeText(static_cast<unsigned long>(limits.maxWidth), static_cast<unsigned long>(limits.maxHeight)));
    return true;
}

// ------------------------------------------------------------------ PNG

// libpng, like libjpeg, leaves by longjmp: the functions that call it hold
// nothing with a destructor.
struct PngSource {
    const uint8_t* data;
    size_t size;
    // Bytes handed out so far; it never passes size.
    size_t at;
};

// libpng keeps pointers to this struct and to its source, so it must stay where it is until the
// read struct is destroyed.
struct PngReader {
    png_structp png;
    png_infop info;
    PngSource source;
    char message[256];
};

void pngRead(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // Since at never passes size, the subtraction can't wrap, whereas at + n could.
    if (s->size - s->at < n) png_error(png, "the data ends early");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

// libpng requires its error handler not to return. The message is copied first, cut to 255
// characters if need be, because the caller reads it after the jump.
[[noreturn]] void pngFatal(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

// Trouble in an ancillary chunk (a bad colour profile, say): the pixels are
// still whole, so the picture is taken.
void pngWarning(png_structp, png_const_charp) {}

bool pngHeader(PngReader& r) {
    // Set afresh in each helper: a jump point dies with the function that set it, so an earlier
    // helper's can't be reused.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.source, pngRead);
    // Text and profile chunks may not make libpng allocate without bound either.
    png_set_chunk_malloc_max(r.png, png_alloc_size_t{1} << 22);
    // Both limits must stand before png_read_info, which already takes in the chunks ahead of the
    // pixels. The one above allows 4194304 bytes for a chunk.
    png_set_chunk_cache_max(r.png, 256);
    png_read_info(r.png, r.info);
    return true;
}

bool pngPixels(PngReader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    // To the end: a file cut after its pixels is still a cut file.
    png_read_end(r.png, nullptr);
    return true;
}

// Brings any PNG layout to four 8-bit channels. A 16-bit gray picture, for example, is stripped to
// 8 bits, spread to RGB and given a filler alpha, so a row 10 pixels wide takes 40 bytes.
bool pngToRgba(PngReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    const int type = png_get_color_type(r.png, r.info);
    png_set_expand(r.png);  // palette, low bit depths and tRNS to 8-bit channels with alpha
    png_set_strip_16(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    // Filler alpha goes just to pictures with no transparency of their own; with a tRNS chunk,
    // png_set_expand already makes the fourth channel.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
    // Has to come before the update below, so that png_read_image can merge the passes of an
    // interlaced file into whole rows.
    png_set_interlace_handling(r.png);
    // Applies the transforms to info; the row size decodePng checks next is the converted one.
    png_read_update_info(r.png, r.info);
    return true;
}

std::shared_ptr<Texture> decodePng(const uint8_t* data, size_t size, const ImageLimits& limits, std::string* error) {
    PngReader r;
    std::memset(&r, 0, sizeof r);
    r.source = {data, size, 0};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngFatal, pngWarning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.png || !r.info) {
        png_destroy_read_struct(r.png ? &r.png : nullptr, nullptr, nullptr);
        fail(error, "not enough memory for a PNG");
        return nullptr;
    }
    std::shared_ptr<Texture> t;
    // Kept here and not in pngPixels, where a longjmp would skip the vector's destructor.
    std::vector<png_bytep> rows;
    if (!pngHeader(r)) {
        fail(error, std::string("not a readable PNG: ") + r.message);
    } else if (withinLimits(png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info), limits, "PNG", error)) {
        const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
        if (!pngToRgba(r)) {
            fail(error, std::string("not a readable PNG: ") + r.message);
        } else if (png_get_rowbytes(r.png, r.info) != static_cast<size_t>(w) * 4) {
            // The row pointers below are width * 4 bytes apart, and a longer row from libpng would
            // run past the buffer.
            fail(error, "PNG of an unexpected layout");
        } else {
            t = std::make_shared<Texture>();
            t->width = static_cast<int>(w);
            t->height = static_cast<int>(h);
            t->pixels.resize(static_cast<size_t>(w) * h * 4);
            rows.resize(h);
            // Pointers into the texture's own pixels, taken after the resize because it may move
            // them.
            for (png_uint_32 y = 0; y < h; ++y) rows[y] = t->pixels.data() + static_cast<size_t>(y) * w * 4;
            if (!pngPixels(r, rows.data())) {
                fail(error, std::string("broken PNG: ") + r.message);
                // Some rows may already be filled; a partial picture is not handed out.
                t.reset();
            }
        }
    }
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return t;
}

// ----------------------------------------------------------------- JPEG

// libjpeg reports through callbacks and leaves by longjmp, so the functions
// that call it hold nothing with a destructor.
struct JpegErrors {
    // Must stay the first member: the callbacks get a pointer to mgr and cast it to JpegErrors.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFatal(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings are what libjpeg says of damaged data it papers over (a missing
// end, bytes where a marker should be): a picture that needs them is refused.
void jpegMessage(j_common_ptr c, int level) {
    // Negative levels are warnings; 0 and up are trace messages, which are dropped.
    if (level < 0) jpegFatal(c);
}

void jpegProgress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    // Scan 100 still passes and scan 101 stops the decoding.
    if (d->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegErrors*>(c->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

struct JpegReader {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool cmyk;
};

bool jpegHeader(JpegReader& r, const uint8_t* data, size_t size) {
    // The error manager comes before jpeg_create_decompress, which can already fail and report
    // through it.
    r.cinfo.err = jpeg_std_error(&r.errors.mgr);
    r.errors.mgr.error_exit = jpegFatal;
    r.errors.mgr.emit_message = jpegMessage;
    r.errors.message[0] = '\0';
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(&r.cinfo);
    // Set after the create call, which clears the struct apart from a few fields such as err.
    r.progress.progress_monitor = jpegProgress;
    r.cinfo.progress = &r.progress;
    jpeg_mem_src(&r.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&r.cinfo, TRUE);
    return true;
}

bool jpegPixels(JpegReader& r, uint8_t* out) {
    if (setjmp(r.errors.jump)) return false;
    j_decompress_ptr c = &r.cinfo;
    // libjpeg turns YCCK into CMYK but neither into RGB, so both are read as four inks and left
    // for jpegFromCmyk. The rest come out as RGBA directly.
    r.cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    c->out_color_space = r.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    c->scale_num = c->scale_denom = 1;
    jpeg_start_decompress(c);
    // The caller sized its buffer from the image's width and height at 4 bytes a pixel, so any
    // other output would not fit it.
    if (c->output_width != c->image_width || c->output_height != c->image_height || c->output_components != 4) {
        std::snprintf(r.errors.message, sizeof r.errors.message, "unexpected output layout");
        return false;
    }
    const size_t stride = static_cast<size_t>(c->output_width) * 4;
    // output_scanline is moved on by jpeg_read_scanlines, so it serves as both row index and loop
    // counter.
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = out + stride * c->output_scanline;
        jpeg_read_scanlines(c, &row, 1);
    }
    // Reads on to the end marker; if that is missing, libjpeg warns and jpegMessage refuses the
    // picture.
    jpeg_finish_decompress(c);
    return true;
}

// Works in place on inverted inks, where 255 means no ink, so each colour is ink times black over
// 255. Stored inverted, cyan 200 with black 128 gives red 100; stored plainly, the same pixel is
// 55 and 127 and is flipped first.
void jpegFromCmyk(uint8_t* px, size_t count, bool inverted) {
    for (size_t i = 0; i < count; ++i, px += 4) {
        unsigned cyan = px[0], magenta = px[1], yellow = px[2], black = px[3];
        // Adobe's files (nearly all CMYK JPEGs) store the inks inverted.
        if (!inverted) {
            cyan = 255 - cyan;
            magenta = 255 - magenta;
            yellow = 255 - yellow;
            black = 255 - black;
        }
        px[0] = static_cast<uint8_t>(cyan * black / 255);
        px[1] = static_cast<uint8_t>(magenta * black / 255);
        px[2] = static_cast<uint8_t>(yellow * black / 255);
        px[3] = 255;
    }
}

std::shared_ptr<Texture> decodeJpeg(const uint8_t* data, size_t size, const ImageLimits& limits, std::string* error) {
    JpegReader r;
    // Zeroing matters for clean-up: jpeg_destroy_decompress does nothing when the memory manager
    // is still null, as after a create call that failed early.
    std::memset(&r, 0, sizeof r);
    if (!jpegHeader(r, data, size)) {
        fail(error, std::string("not a readable JPEG: ") + r.errors.message);
        jpeg_destroy_decompress(&r.cinfo);
        return nullptr;
    }
    if (!withinLimits(r.cinfo.image_width, r.cinfo.image_height, limits, "JPEG", error)) {
        jpeg_destroy_decompress(&r.cinfo);
        return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->width = static_cast<int>(r.cinfo.image_width);
    t->height = static_cast<int>(r.cinfo.image_height);
    t->pixels.resize(static_cast<size_t>(t->width) * t->height * 4);
    if (!jpegPixels(r, t->pixels.data())) {
        fail(error, std::string("broken JPEG: ") + r.errors.message);
        jpeg_destroy_decompress(&r.cinfo);
        return nullptr;
    }
    // The Adobe marker decides whether the inks count as inverted. It lives in cinfo, so it is
    // read before the destroy.
    if (r.cmyk) jpegFromCmyk(t->pixels.data(), static_cast<size_t>(t->width) * t->height, r.cinfo.saw_Adobe_marker);
    jpeg_destroy_decompress(&r.cinfo);
    return t;
}

struct JpegWriter {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    // Starts null, which makes jpeg_mem_dest allocate the output with malloc; hence std::free in
    // EncodeJpeg.
    unsigned char* buffer;
    unsigned long size;
};

bool jpegEncode(JpegWriter& w, int width, int height, const uint8_t* rgba, int quality) {
    w.cinfo.err = jpeg_std_error(&w.errors.mgr);
    w.errors.mgr.error_exit = jpegFatal;
    w.errors.message[0] = '\0';
    if (setjmp(w.errors.jump)) return false;
    jpeg_create_compress(&w.cinfo);
    jpeg_mem_dest(&w.cinfo, &w.buffer, &w.size);
    w.cinfo.image_width = static_cast<JDIMENSION>(width);
    w.cinfo.image_height = static_cast<JDIMENSION>(height);
    w.cinfo.input_components = 4;
    // The colour space must be set before jpeg_set_defaults, which picks the file's own colour
    // space from it. The alpha byte is skipped, as JPEG has no place for it.
    w.cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&w.cinfo);
    // TRUE keeps the quantization tables within baseline JPEG's 8-bit range, even at low quality.
    jpeg_set_quality(&w.cinfo, quality, TRUE);
    jpeg_start_compress(&w.cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 4;
    while (w.cinfo.next_scanline < w.cinfo.image_height) {
        // libjpeg's row type isn't const, but the compressor just reads from it.
        JSAMPROW row = const_cast<uint8_t*>(rgba) + stride * w.cinfo.next_scanline;
        jpeg_write_scanlines(&w.cinfo, &row, 1);
    }
    // Flushes the last bytes and sets the final buffer and size, so both are to be used after a
    // true return.
    jpeg_finish_compress(&w.cinfo);
    return true;
}

}  // namespace

// Sizes are tested before bytes are read, so data too short for a signature comes out as Unknown.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size) {
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) return ImageFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

std::shared_ptr<Texture> DecodeImage(const uint8_t* data, size_t size, const ImageLimits& limits, std::string* error) {
    if (!data || size == 0) {
        fail(error, "no image data");
        return nullptr;
    }
    switch (SniffImageFormat(data, size)) {
        case ImageFormat::Png: return decodePng(data, size, limits, error);
        case ImageFormat::Jpeg: return decodeJpeg(data, size, limits, error);
        case ImageFormat::Unknown: break;
    }
    fail(error, "neither a PNG nor a JPEG (" + std::to_string(size) + " bytes)");
    return nullptr;
}

bool EncodePng(int width, int height, const uint8_t* rgba, std::string& out, std::string* error) {
    out.clear();
    if (width <= 0 || height <= 0 || !rgba) return fail(error, "no picture to encode");
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call just works out the size; the second call does the writing.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba, 0, nullptr)) return fail(error, img.message);
    out.resize(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba, 0, nullptr)) {
        out.clear();
        return fail(error, img.message);
    }
    // The second call sets size to the bytes written, so the string is trimmed to match.
    out.resize(size);
    return true;
}

bool EncodeJpeg(int width, int height, const uint8_t* rgba, int quality, std::string& out, std::string* error) {
    out.clear();
    if (width <= 0 || height <= 0 || !rgba) return fail(error, "no picture to encode");
    JpegWriter w;
    std::memset(&w, 0, sizeof w);
    const bool ok = jpegEncode(w, width, height, rgba, quality);
    // Copied out before the buffer is freed below; on failure out stays empty.
    if (ok) out.assign(reinterpret_cast<const char*>(w.buffer), w.size);
    const std::string why = w.errors.message;
    jpeg_destroy_compress(&w.cinfo);
    std::free(w.buffer);
    return ok ? true : fail(error, "cannot encode JPEG: " + why);
}

}  // namespace cv
