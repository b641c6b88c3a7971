/*
 * Translates a host's numeric colour tags into the format layer's matrix, range and siting.
 * ApplyColourTags looks up each tag on its own and overwrites those three fields; it reads the
 * format's family, so that must be set first. No tag value is an error, as each lookup has a
 * fallback.
 */
#include "engine/host/colour_tags.h"

namespace {

// H.273's matrix codes the format layer has coefficients for.
constexpr std::int64_t kMatrixBt709 = 1;
constexpr std::int64_t kMatrixFcc = 4;
constexpr std::int64_t kMatrixBt470bg = 5;
constexpr std::int64_t kMatrixSt170m = 6;
constexpr std::int64_t kMatrixSt240m = 7;
constexpr std::int64_t kMatrixBt2020ncl = 9;
constexpr std::int64_t kMatrixBt2020cl = 10;

// H.273's chroma locations (chroma_sample_loc_type), left being 0.
constexpr std::int64_t kChromaCentre = 1;
constexpr std::int64_t kChromaTopLeft = 2;
constexpr std::int64_t kChromaTop = 3;
constexpr std::int64_t kChromaBottomLeft = 4;
constexpr std::int64_t kChromaBottom = 5;

// Missing, unspecified and unsupported codes share the default branch: -1, 2 and 8 all return the
// caller's untaggedMatrix.
YuvMatrix MatrixOfTag(std::int64_t matrix, YuvMatrix untaggedMatrix) {
    switch (matrix) {
    case kMatrixBt709: return YuvMatrix::bt709;
    case kMatrixFcc: return YuvMatrix::fcc;
    case kMatrixBt470bg:
    case kMatrixSt170m: return YuvMatrix::bt601;
    case kMatrixSt240m: return YuvMatrix::smpte240m;
    case kMatrixBt2020ncl:
    case kMatrixBt2020cl: return YuvMatrix::bt2020;
    default: return untaggedMatrix;
    }
}

ChromaSiting SitingOfTag(std::int64_t location) {
    switch (location) {
    case kChromaCentre: return ChromaSiting::centre;
    case kChromaTopLeft: return ChromaSiting::topLeft;
    case kChromaTop: return ChromaSiting::top;
    case kChromaBottomLeft: return ChromaSiting::bottomLeft;
    case kChromaBottom: return ChromaSiting::bottom;
    default: return ChromaSiting::left;
    }
}

} // namespace

void ApplyColourTags(const ColourTags& tags, YuvMatrix untaggedMatrix, PlaneFormat& format) {
    format.matrix = MatrixOfTag(tags.matrix, untaggedMatrix);
    // The family is tested first, so RGB stays full even when tagged limited. A missing tag is -1,
    // not 0, and so leaves other families limited.
    format.fullRange = format.family == ColourFamily::rgb || tags.range == kFullRangeTag;
    format.siting = SitingOfTag(tags.chromaLocation);
}
