// The version resource of the built module, read through the version API
// Windows' file properties use.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "generated/pelk_build_info.h"
#include "tests/virtualdub/test_host.h"

namespace {

// Checks the strings, numeric version and language table in the built module's version resource
// against the expected values. ReadVersionInfo copies the whole resource into a buffer, or returns
// an empty one when either API call fails. The fixture loads it once for the suite into the shared
// static info, and each test asserts that it is not empty before querying it. VerQueryValueA hands
// back pointers into that buffer, so info must stay unchanged while they are in use.
std::vector<char> ReadVersionInfo(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) info.clear();
    return info;
}

class VersionResource : public ::testing::Test {
protected:
    static void SetUpTestSuite() { info = ReadVersionInfo(testhost::WindowsPath(PELK_MODULE_PATH)); }

    // The string under `name` in the US English, Unicode table, or "(none)".
    static std::string Text(const std::string& name) {
        // The eight hex digits are language 0409 and code page 04B0, which is 1200 in decimal, so
        // ProductName is looked up as \StringFileInfo\040904B0\ProductName.
        std::string key = "\\StringFileInfo\\040904B0\\" + name;
        char* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
            value == nullptr) {
            return "(none)";
        }
        return std::string(value);
    }

    static std::vector<char> info;
};

std::vector<char> VersionResource::info;

TEST_F(VersionResource, NamesTheFilterItsMakerAndTheVersionAndCommitOfTheBuild) {
    ASSERT_FALSE(info.empty()) << "no version resource in " << PELK_MODULE_PATH;
    struct Field {
        const char* name;
        std::string expected;
    };
    const Field fields[] = {
        {"FileDescription", "Pelk v1.0 noise-reduction filter for VirtualDub"},
        {"CompanyName", "Orrinbel"},
        {"ProductName", "Pelk"},
        {"FileVersion", PELK_VERSION},
        {"ProductVersion", PELK_VERSION},
        {"OriginalFilename", "Pelk.vdf"},
        {"Comments", std::string("Commit ") + PELK_COMMIT},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // A mismatch here is not fatal, so the remaining fields are still compared.
        EXPECT_EQ(Text(field.name), field.expected);
    }
}

TEST_F(VersionResource, GivesTheVersionAsNumbersOfADll) {
    ASSERT_FALSE(info.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so a version 1.2.3 gives high 0x00010002 and low
    // 0x00030000.
    const DWORD high = MAKELONG(PELK_VERSION_MINOR, PELK_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, PELK_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // Only the bits set in dwFileFlagsMask are valid, so the others are masked out.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

TEST_F(VersionResource, OffersItsTableInTheLanguageItDeclares) {
    ASSERT_FALSE(info.empty());
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, so this demands exactly one pair of language and code page.
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

}  // namespace
