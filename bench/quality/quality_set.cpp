/*
 * Names the damage ladders and loads the numbered PNG pictures of a set into memory. LadderClasses
 * only builds names with their kind and strength; ReadPictureFolder does the reading and holds a
 * folder to one size. ReadMatchingFolder builds on it and compares the outcome with the clean
 * folder, which has to be read first and hold at least one picture.
 */
#include "bench/quality/quality_set.h"

#include <cstdio>
#include <filesystem>

#include "cli/png_file.h"

const char* const kSpoilings[6] = {"grain-fine", "grain-heavy", "jpeg-50",
                                   "jpeg-20",    "specks",      "grain-specks"};

std::vector<LadderClass> LadderClasses() {
    std::vector<LadderClass> classes{{"clean", SpoilKind::Clean, 0}};
    for (int strength : {2, 3, 4, 6, 8, 12, 16, 24, 32}) {
        classes.push_back({"fine-" + std::to_string(strength), SpoilKind::FineGrain, strength});
    }
    for (int strength : {2, 3, 4, 6, 8, 12, 16, 24, 32}) {
        classes.push_back({"coarse-" + std::to_string(strength), SpoilKind::CoarseGrain, strength});
    }
    for (int quality : {10, 20, 30, 50, 70, 90}) {
        classes.push_back({"jpeg-" + std::to_string(quality), SpoilKind::Jpeg, quality});
    }
    return classes;
}

bool ReadPictureFolder(const std::string& folder, PictureFolder& result, std::string& error) {
    PictureFolder read;
    read.name = std::filesystem::path(folder).filename().string();
    // The two digits are a minimum width, so 99.png is followed by 100.png.
    for (int number = 1;; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", number);
        const std::string path = folder + "/" + name;
        if (!std::filesystem::exists(path)) break;
        Picture picture;
        if (!ReadPngFile(path, picture, error)) {
            error = path + ": " + error;
            return false;
        }
        // The first picture sets the size for the rest of the folder.
        if (!read.pictures.empty() && (picture.width != read.pictures[0].width ||
                                       picture.height != read.pictures[0].height)) {
            error = path + ": not the size of 01.png";
            return false;
        }
        read.pictures.push_back(std::move(picture));
    }
    if (read.pictures.empty()) {
        error = folder + ": no 01.png";
        return false;
    }
    // Handed over only once everything has been read, so a failure above leaves the caller's
    // `result` as it was.
    result = std::move(read);
    return true;
}

bool ReadMatchingFolder(const std::string& folder, const PictureFolder& clean,
                        PictureFolder& result, std::string& error) {
    if (!ReadPictureFolder(folder, result, error)) return false;
    // The first pictures stand for all, since ReadPictureFolder has refused mixed sizes. A
    // mismatch found here returns false with `result` already replaced.
    if (result.pictures.size() != clean.pictures.size() ||
        result.pictures[0].width != clean.pictures[0].width ||
        result.pictures[0].height != clean.pictures[0].height) {
        error = folder + ": not as many pictures, or not the size, of the clean ones";
        return false;
    }
    return true;
}
