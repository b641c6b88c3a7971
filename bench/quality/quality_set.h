// The pictures of one set made by make-quality-set.sh: the clean
// photographs and, for each way of spoiling them, the spoilt copies.
#pragma once

#include <string>
#include <vector>

#include "cli/picture.h"

struct PictureFolder {
    std::string name;              // the folder's name, e.g. "grain-fine"
    std::vector<Picture> pictures; // 01.png, 02.png ... in order
};

// The ways of spoiling, in the order the reports show them.
extern const char* const kSpoilings[6];

// The ladders the automatic settings are tuned and reported on: the clean
// pictures, fine and coarse grain of each deviation (add-grain), JPEG of
// each quality.
enum class SpoilKind { Clean, FineGrain, CoarseGrain, Jpeg };
struct LadderClass {
    std::string folder; // e.g. "fine-8"
    SpoilKind kind;
    int strength;       // the grain's deviation in levels, or the JPEG quality
};
std::vector<LadderClass> LadderClasses();

// Reads DIR/01.png, DIR/02.png ... up to the first number that is missing.
// At least one picture; all the size of the first. On failure returns false
// with a reason in `error`.
bool ReadPictureFolder(const std::string& folder, PictureFolder& result, std::string& error);

// Reads `folder` and checks that it matches `clean` picture for picture.
bool ReadMatchingFolder(const std::string& folder, const PictureFolder& clean,
                        PictureFolder& result, std::string& error);
