// Frame tags read as colour coding, the one reading every front end uses.
#include <string>

#include <gtest/gtest.h>

#include "engine/host/colour_tags.h"

namespace {

// One reading of a set of frame tags. The tags stand in the order matrix, range, siting, and the
// rows write -1 for a tag that is not set, so {1, 0, -1} names a matrix and a range but no siting.
struct TagCase {
    const char* name;
    ColourFamily family;
    ColourTags tags;
    // Compared only for the yuv family; the grey and RGB rows hold kUntagged here just to fill the
    // field.
    YuvMatrix matrix;
    // Range tag 0 gives true and 1 gives false. A yuv row without a range tag, or with 2, expects
    // limited range, while the RGB row expects full range although its tag is 1.
    bool fullRange;
    ChromaSiting siting;
};

// The untagged matrix the cases pass, unlike any tagged one, so that a code
// wrongly taken as untagged (or the reverse) shows.
constexpr YuvMatrix kUntagged = YuvMatrix::smpte240m;

// Codes that name no usable matrix (0, 2, 8, 14 and 99 on yuv planes) must fall back to the matrix
// the caller passes, not to a fixed one.
TEST(ColourTags, EveryCodeIsReadAsOneCodingForEveryHost) {
    const TagCase cases[] = {
        {"nothing said", ColourFamily::yuv, {}, kUntagged, false, ChromaSiting::left},
        {"BT.709", ColourFamily::yuv, {1, 1, 0}, YuvMatrix::bt709, false, ChromaSiting::left},
        {"unspecified matrix", ColourFamily::yuv, {2, -1, -1}, kUntagged, false, ChromaSiting::left},
        {"FCC", ColourFamily::yuv, {4, -1, -1}, YuvMatrix::fcc, false, ChromaSiting::left},
        {"BT.470 BG", ColourFamily::yuv, {5, -1, -1}, YuvMatrix::bt601, false, ChromaSiting::left},
        {"SMPTE 170M", ColourFamily::yuv, {6, -1, -1}, YuvMatrix::bt601, false, ChromaSiting::left},
        {"SMPTE 240M", ColourFamily::yuv, {7, -1, -1}, YuvMatrix::smpte240m, false, ChromaSiting::left},
        {"BT.2020 non-constant", ColourFamily::yuv, {9, -1, -1}, YuvMatrix::bt2020, false,
         ChromaSiting::left},
        {"BT.2020 constant luminance as non-constant", ColourFamily::yuv, {10, -1, -1},
         YuvMatrix::bt2020, false, ChromaSiting::left},
        {"RGB matrix on YUV planes", ColourFamily::yuv, {0, -1, -1}, kUntagged, false, ChromaSiting::left},
        {"YCgCo", ColourFamily::yuv, {8, -1, -1}, kUntagged, false, ChromaSiting::left},
        {"ICtCp", ColourFamily::yuv, {14, -1, -1}, kUntagged, false, ChromaSiting::left},
        {"a code past the table", ColourFamily::yuv, {99, -1, -1}, kUntagged, false, ChromaSiting::left},
        {"full range", ColourFamily::yuv, {1, 0, -1}, YuvMatrix::bt709, true, ChromaSiting::left},
        {"a range past the table", ColourFamily::yuv, {1, 2, -1}, YuvMatrix::bt709, false,
         ChromaSiting::left},
        {"full-range grey", ColourFamily::grey, {-1, 0, -1}, kUntagged, true, ChromaSiting::left},
        {"RGB tagged limited is full", ColourFamily::rgb, {0, 1, -1}, kUntagged, true,
         ChromaSiting::left},
        {"centre", ColourFamily::yuv, {1, 1, 1}, YuvMatrix::bt709, false, ChromaSiting::centre},
        {"top-left", ColourFamily::yuv, {1, 1, 2}, YuvMatrix::bt709, false, ChromaSiting::topLeft},
        {"top", ColourFamily::yuv, {1, 1, 3}, YuvMatrix::bt709, false, ChromaSiting::top},
        {"bottom-left", ColourFamily::yuv, {1, 1, 4}, YuvMatrix::bt709, false, ChromaSiting::bottomLeft},
        {"bottom", ColourFamily::yuv, {1, 1, 5}, YuvMatrix::bt709, false, ChromaSiting::bottom},
        {"a location past the table", ColourFamily::yuv, {1, 1, 6}, YuvMatrix::bt709, false,
         ChromaSiting::left},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneFormat format;
        format.family = c.family;
        // What the format held before must not leak through.
        format.matrix = YuvMatrix::fcc;
        // The opposite of what the row expects, so a call that leaves the range alone fails in
        // every row.
        format.fullRange = !c.fullRange;
        format.siting = ChromaSiting::bottom;
        ApplyColourTags(c.tags, kUntagged, format);
        if (c.family == ColourFamily::yuv) {
            EXPECT_EQ(format.matrix, c.matrix);
        }
        EXPECT_EQ(format.fullRange, c.fullRange);
        EXPECT_EQ(format.siting, c.siting);
        // The family is input only: it decides how the tags are read, as in the RGB row where it
        // overrides the limited tag, and must come out as it went in.
        EXPECT_EQ(format.family, c.family);
    }
}

} // namespace
