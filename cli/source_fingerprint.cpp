#include "cli/source_fingerprint.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/picture_sequence.h"
#include "cli/still_format.h"

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
constexpr std::streamoff kEndBytes = 1 << 20;

void Mix(std::uint64_t& hash, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= kFnvPrime;
    }
}

// As eight bytes, low first, the same on every machine.
void MixNumber(std::uint64_t& hash, std::int64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    Mix(hash, bytes, sizeof bytes);
}

// Mixes `count` bytes of `file` from `offset`; false when they cannot be read.
bool MixBytes(std::uint64_t& hash, std::ifstream& file, std::streamoff offset,
              std::streamoff count) {
    std::vector<char> bytes(static_cast<std::size_t>(count));
    file.seekg(offset);
    file.read(bytes.data(), count);
    if (file.gcount() != count) return false;
    Mix(hash, bytes.data(), bytes.size());
    return true;
}

// Mixes the size, the first and the last mebibyte of the file at `path`.
bool MixFile(std::uint64_t& hash, const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0) return false;
    MixNumber(hash, size);
    const std::streamoff head = size < kEndBytes ? size : kEndBytes;
    if (!MixBytes(hash, file, 0, head)) return false;
    // The last mebibyte, or what the first one left of it.
    const std::streamoff tailStart = size - kEndBytes > head ? size - kEndBytes : head;
    return MixBytes(hash, file, tailStart, size - tailStart);
}

} // namespace

std::string SourceFingerprint(const std::string& path, const AVStream& video) {
    std::uint64_t hash = kFnvOffset;
    std::error_code failure;
    if (IsSequencePattern(path) || std::filesystem::is_directory(path, failure)) {
        // A sequence: its numbers, all its bytes, its first and its last picture.
        PictureSequence sequence;
        std::string ignored;
        if (!FindPictureSequence(path, sequence, ignored)) return "";
        MixNumber(hash, sequence.first);
        MixNumber(hash, sequence.last);
        MixNumber(hash, InputBytes(path));
        if (!MixFile(hash, PictureName(sequence.pattern, sequence.first)) ||
            !MixFile(hash, PictureName(sequence.pattern, sequence.last))) {
            return "";
        }
    } else if (!MixFile(hash, path)) {
        return "";
    }
    const AVCodecParameters& coding = *video.codecpar;
    for (const std::int64_t value :
         {std::int64_t{coding.codec_id}, std::int64_t{coding.width}, std::int64_t{coding.height},
          std::int64_t{video.time_base.num}, std::int64_t{video.time_base.den}}) {
        MixNumber(hash, value);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
