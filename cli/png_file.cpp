#include "cli/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/output_file.h"

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp in DecodePng or EncodePng. Those functions keep every
// C++ object they touch in their callers, so the jump skips no destructor.
struct PngErrorState {
    std::jmp_buf jump;
    // A plain array, so that the jump passes over nothing that needs destroying; longer messages
    // are cut to 255 characters.
    char message[256];
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    // The error pointer is the address of `state` that was given to png_create_read_struct or
    // png_create_write_struct.
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

// Warnings concern chunks the filter does not use; the one-line error
// contract leaves no room for them.
void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own file callbacks say only "Read Error" or "Write Error".
void ReadFromFile(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    // libpng expects exactly `length` bytes and has no return value to check here, so a short read
    // has to end in png_error, which does not come back.
    if (std::fread(data, 1, length, file) != length) {
        png_error(png, std::ferror(file) ? std::strerror(errno) : "the file ends early");
    }
}

void WriteToFile(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

// The file is flushed once, when it is complete.
void FlushNothing(png_structp) {}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// libpng allocates a text, profile, Exif, palette-suggestion or calibration
// chunk at the size its header claims before reading it, so a file of a
// few bytes claiming gigabytes would take that much memory. The filter uses
// none of them: they are skipped unread, as unknown chunks are. The limits
// bound what is still kept and what a compressed chunk may inflate to; the
// pixels themselves are streamed and bounded by the picture's size.
constexpr png_alloc_size_t kMostChunkBytes = 8 << 20;
constexpr png_uint_32 kMostAncillaryChunks = 1000;
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0pCAL\0sCAL\0hIST\0"
                                      "tIME\0bKGD\0oFFs\0pHYs\0sBIT\0cHRM\0gAMA\0sRGB";

void LimitChunkMemory(png_structp png) {
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    png_set_chunk_cache_max(png, kMostAncillaryChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
}

// The decoded or encoded rows, owned outside the functions that may jump.
struct RowBuffers {
    // Holds the whole image while decoding, but a single row while encoding.
    std::vector<png_byte> bytes;
    // Used for decoding: pointers into `bytes`, which become invalid if `bytes` is resized.
    std::vector<png_bytep> rows;
};

// Decodes the rest of a PNG whose 8 signature bytes were read already into
// `picture`, through `buffers`.
bool DecodePng(std::FILE* file, const std::string& path, Picture& picture, RowBuffers& buffers,
               std::string& error) {
    PngErrorState state{};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory reading " + Quoted(path);
        return false;
    }
    if (setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = Quoted(path) + " is a damaged PNG file: " + state.message;
        return false;
    }

    png_set_read_fn(png, file, ReadFromFile);
    png_set_sig_bytes(png, 8);
    LimitChunkMemory(png);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (!IsAcceptedSize(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = Quoted(path) + " is " + std::to_string(width) + "x" + std::to_string(height) +
                ", larger than the " + std::to_string(kMaxPicturePixels) +
                " pixels pelk accepts";
        return false;
    }

    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const std::size_t rowSize = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4) ||
        rowSize != static_cast<std::size_t>(width) * channels) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = Quoted(path) + " has a pixel format pelk cannot convert to 8-bit RGB";
        return false;
    }

    // Interlaced files need every row in memory before the first is complete.
    buffers.bytes.resize(rowSize * height);
    buffers.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) buffers.rows[y] = buffers.bytes.data() + rowSize * y;
    png_read_image(png, buffers.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    const std::size_t count = static_cast<std::size_t>(width) * height;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.hasAlpha = channels == 4;
    picture.pixels.assign(count, 0);
    picture.alpha.assign(picture.hasAlpha ? count : 0, 0);
    auto* pixelBytes = reinterpret_cast<std::uint8_t*>(picture.pixels.data());
    for (std::size_t i = 0; i < count; ++i) {
        const png_byte* source = buffers.bytes.data() + i * channels;
        pixelBytes[i * 4 + 0] = source[2];
        pixelBytes[i * 4 + 1] = source[1];
        pixelBytes[i * 4 + 2] = source[0];
        if (picture.hasAlpha) picture.alpha[i] = source[3];
    }
    return true;
}

// Encodes `picture` into `file`, one row at a time through `buffers`.
bool EncodePng(std::FILE* file, const std::string& path, const Picture& picture,
               RowBuffers& buffers, std::string& error) {
    PngErrorState state{};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory writing " + Quoted(path);
        return false;
    }
    // A failed write in WriteToFile arrives here too, with the system's reason in `state.message`.
    if (setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + Quoted(path) + ": " + state.message;
        return false;
    }

    const int channels = picture.hasAlpha ? 4 : 3;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    png_set_write_fn(png, file, WriteToFile, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8,
                 picture.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row is enough, as libpng is done with the buffer when png_write_row returns and the next
    // row can overwrite it.
    buffers.bytes.resize(width * channels);
    const auto* pixelBytes = reinterpret_cast<const std::uint8_t*>(picture.pixels.data());
    for (int y = 0; y < picture.height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            png_byte* target = buffers.bytes.data() + x * channels;
            // Undoes the blue, green, red order of DecodePng; the unused fourth byte is dropped
            // and alpha comes from its own plane.
            target[0] = pixelBytes[i * 4 + 2];
            target[1] = pixelBytes[i * 4 + 1];
            target[2] = pixelBytes[i * 4 + 0];
            if (picture.hasAlpha) target[3] = picture.alpha[i];
        }
        png_write_row(png, buffers.bytes.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

} // namespace

bool ReadPngFile(const std::string& path, Picture& picture, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = SystemError("cannot open", path);
        return false;
    }
    const bool read = ReadPngStream(file, path, picture, error);
    std::fclose(file);
    return read;
}

bool ReadPngStream(std::FILE* file, const std::string& path, Picture& picture,
                   std::string& error) {
    png_byte signature[8];
    std::size_t got = std::fread(signature, 1, sizeof signature, file);
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        error = std::ferror(file) ? SystemError("cannot read", path)
                                  : Quoted(path) + " is not a PNG file";
        return false;
    }
    RowBuffers buffers;
    return DecodePng(file, path, picture, buffers, error);
}

bool WritePngFile(const std::string& path, const Picture& picture, std::string& error) {
    OutputFile output;
    if (!output.Create(path, error)) return false;
    std::FILE* file = std::fopen(output.TemporaryPath().c_str(), "wb");
    if (!file) {
        error = SystemError("cannot write", path);
        return false;
    }
    RowBuffers buffers;
    bool written = EncodePng(file, path, picture, buffers, error);
    // fclose writes out what is still buffered, so a full disk may show up only here. The file is
    // closed even after a failed encoding, but then the earlier error is kept.
    if (std::fclose(file) != 0 && written) {
        error = SystemError("cannot write", path);
        written = false;
    }
    // Commit must follow the close, so that the renamed file holds all its bytes.
    return written && output.Commit(error);
}

bool MayBePngFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return true;
    png_byte signature[8];
    std::size_t got = std::fread(signature, 1, sizeof signature, file);
    bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    return unreadable || (got == sizeof signature && png_sig_cmp(signature, 0, got) == 0);
}
