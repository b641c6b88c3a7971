// The file of frames the native engine filtered, which the Windows module
// tests replay through Pelk.vdf: for each case the settings, the source
// picture and the native output, all little-endian 32-bit words.
//
//   "PELKGLD1", case count, then per case:
//   eight settings (storage order), width, height,
//   width * height source pixels, width * height output pixels (row by row)
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/settings/filter_config.h"

// The file stores no vector lengths, so `source` and `output` must each hold exactly width *
// height words; any other size would shift everything the reader takes after it.
struct GoldenCase {
    FilterConfig config;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> output;
};

constexpr char kGoldenMagic[8] = {'P', 'E', 'L', 'K', 'G', 'L', 'D', '1'};

inline void WriteWords(std::ofstream& file, const std::uint32_t* words, std::size_t count) {
    file.write(reinterpret_cast<const char*>(words), static_cast<std::streamsize>(count * 4));
}

// True only when all `count` words arrived: a short read sets the stream's fail state, though part
// of `words` may already be overwritten.
inline bool ReadWords(std::ifstream& file, std::uint32_t* words, std::size_t count) {
    return static_cast<bool>(
        file.read(reinterpret_cast<char*>(words), static_cast<std::streamsize>(count * 4)));
}

inline bool WriteGoldenFile(const std::string& path, const std::vector<GoldenCase>& cases) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(kGoldenMagic, sizeof kGoldenMagic);
    const std::uint32_t count = static_cast<std::uint32_t>(cases.size());
    WriteWords(file, &count, 1);
    for (const GoldenCase& entry : cases) {
        // With eight settings this is ten words, 40 bytes, and the reader declares the same array,
        // so both must change together.
        std::array<std::uint32_t, kConfigFieldCount + 2> header{};
        for (int field = 0; field < kConfigFieldCount; ++field) {
            // Negative settings survive as their two's complement bit pattern: -5 is stored as
            // 0xFFFFFFFB and the reader's cast turns it back into -5.
            header[field] = static_cast<std::uint32_t>(ConfigField(entry.config, field));
        }
        header[kConfigFieldCount] = static_cast<std::uint32_t>(entry.width);
        header[kConfigFieldCount + 1] = static_cast<std::uint32_t>(entry.height);
        WriteWords(file, header.data(), header.size());
        WriteWords(file, entry.source.data(), entry.source.size());
        WriteWords(file, entry.output.data(), entry.output.size());
    }
    // One check covers the whole function, because a failed open or write leaves the stream in a
    // fail state that later writes do not clear; flushing first brings out errors still held back
    // by buffering.
    return static_cast<bool>(file.flush());
}

// False, with a reason in `error`, when the file is missing or malformed.
inline bool ReadGoldenFile(const std::string& path, std::vector<GoldenCase>& cases,
                           std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    char magic[sizeof kGoldenMagic];
    std::uint32_t count = 0;
    // The order matters, since each read advances the stream: the count is taken only once the
    // eight magic bytes have matched.
    if (!file.read(magic, sizeof magic) || std::memcmp(magic, kGoldenMagic, sizeof magic) != 0 ||
        !ReadWords(file, &count, 1)) {
        error = path + " is not a golden frame file";
        return false;
    }
    // Failures before this point leave the caller's cases untouched; later ones leave the complete
    // cases read so far.
    cases.clear();
    for (std::uint32_t k = 0; k < count; ++k) {
        std::array<std::uint32_t, kConfigFieldCount + 2> header{};
        if (!ReadWords(file, header.data(), header.size())) break;
        GoldenCase entry{};
        for (int field = 0; field < kConfigFieldCount; ++field) {
            ConfigField(entry.config, field) = static_cast<std::int32_t>(header[field]);
        }
        entry.width = static_cast<std::int32_t>(header[kConfigFieldCount]);
        entry.height = static_cast<std::int32_t>(header[kConfigFieldCount + 1]);
        // Checked before the sizes are used, so a damaged header cannot ask for a huge allocation:
        // 0xFFFFFFFF reads as -1 and stops here, and the largest picture accepted is 4096 * 4096
        // pixels, 64 MiB per vector. The writer does not apply this limit.
        if (entry.width < 0 || entry.height < 0 || entry.width > 4096 || entry.height > 4096) break;
        const std::size_t pixels = static_cast<std::size_t>(entry.width) * entry.height;
        entry.source.resize(pixels);
        entry.output.resize(pixels);
        if (!ReadWords(file, entry.source.data(), pixels) ||
            !ReadWords(file, entry.output.data(), pixels)) {
            break;
        }
        cases.push_back(std::move(entry));
    }
    // Each early break lands here with too few cases, and the size is then the zero-based index of
    // the case that failed: stopping in the third reports case 2.
    if (cases.size() != count) {
        error = path + " ends inside case " + std::to_string(cases.size());
        return false;
    }
    return true;
}
