/*
 * Checks how a script's Config line becomes settings, and what the user is told when it cannot.
 * Both tests run ParseScriptLine over a table of lines: the good ones must give exactly the eight
 * values listed, in storage order, and the bad ones must give a message with a telling piece in
 * it. The parser judges form and 32-bit range only, so values such as a threshold of -20 pass. A
 * refused line must leave the caller's settings untouched.
 */
#include "engine/settings/script_line.h"

#include <gtest/gtest.h>

namespace {

FilterConfig MakeConfig(std::int32_t detection, std::int32_t smoothing, std::int32_t range,
                        std::int32_t threshold, std::int32_t amount, std::int32_t debug,
                        std::int32_t bypass, std::int32_t allowLarger) {
    return {detection, smoothing, range, threshold, amount, debug, bypass, allowLarger};
}

FilterConfig DefaultConfig() {
    FilterConfig config;
    SetDefaultConfig(config);
    return config;
}

struct GoodLine {
    const char* line;
    FilterConfig expected;
};

TEST(ScriptLine, ReadsLinesAsScriptsHoldThem) {
    // Spaces and tabs may stand between the parts, a prefix ending in a dot may precede Config,
    // and one semicolon may follow. Leading zeros do not mean octal: 007 is 7. The lowest value is
    // written as -2147483647 - 1 because 2147483648 does not fit an int, so its negation would be
    // of a wider type and not allowed in the braces.
    const GoodLine rows[] = {
        {"Config(7, 4, 255, 20, 127, 0, 0, 0)", MakeConfig(7, 4, 255, 20, 127, 0, 0, 0)},
        {"Config(16, 16, 255, 255, 255, 1, 1, 1)", MakeConfig(16, 16, 255, 255, 255, 1, 1, 1)},
        {"Config(3,8,1,0,0,2,0,0)", MakeConfig(3, 8, 1, 0, 0, 2, 0, 0)},
        {"  Config ( 5 ,6,\t7 , 8 , 9 , 0 , 0 , 0 )  ", MakeConfig(5, 6, 7, 8, 9, 0, 0, 0)},
        {"Config(7, 4, 255, -20, 127, 0, 0, 0)", MakeConfig(7, 4, 255, -20, 127, 0, 0, 0)},
        {"Config(2147483647, -2147483648, 0, 0, 0, 0, 0, -1)",
         MakeConfig(2147483647, -2147483647 - 1, 0, 0, 0, 0, 0, -1)},
        {"Config(007, +4, 255, 20, 127, 0, 0, 0)", MakeConfig(7, 4, 255, 20, 127, 0, 0, 0)},
        {"VirtualDub.video.filters.instance[0].Config(9, 5, 100, 30, 200, 0, 1, 0);",
         MakeConfig(9, 5, 100, 30, 200, 0, 1, 0)},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0) ;\n", MakeConfig(7, 4, 255, 20, 127, 0, 0, 0)},
    };
    for (const GoodLine& row : rows) {
        SCOPED_TRACE(row.line);
        FilterConfig config = DefaultConfig();
        std::string error;
        ASSERT_TRUE(ParseScriptLine(row.line, config, error)) << error;
        EXPECT_EQ(config, row.expected);
        EXPECT_TRUE(error.empty());
    }
}

struct BadLine {
    const char* line;
    const char* errorPart; // a piece the message must contain
};

TEST(ScriptLine, RefusesMalformedLinesAndLeavesTheSettings) {
    // The message points at what stopped the reading: the number of values found, the unexpected
    // character, or the number that is too large. Case matters, so "config(" is not recognised.
    // Text after the closing bracket and its one semicolon is refused, a second Config line
    // included.
    const BadLine rows[] = {
        {"", "Config("},
        {"7, 4, 255, 20, 127, 0, 0, 0", "Config("},
        {"config(7, 4, 255, 20, 127, 0, 0, 0)", "Config("},
        {"Konfig(7, 4, 255, 20, 127, 0, 0, 0)", "Config("},
        {"Config 7, 4, 255, 20, 127, 0, 0, 0", "'('"},
        {"Config(7, 4, 255, 20, 127, 0, 0)", "found 7"},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0, 0)", "found 9"},
        {"Config()", "found 0"},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0", "end of line"},
        {"Config(7, 4, 255, 20, 127, 0, 0,)", "integer"},
        {"Config(7,, 4, 255, 20, 127, 0, 0, 0)", "integer"},
        {"Config(7 4, 255, 20, 127, 0, 0, 0)", "'4'"},
        {"Config(7.5, 4, 255, 20, 127, 0, 0, 0)", "'.'"},
        {"Config(0x7, 4, 255, 20, 127, 0, 0, 0)", "'x'"},
        {"Config(seven, 4, 255, 20, 127, 0, 0, 0)", "integer"},
        {"Config(- 7, 4, 255, 20, 127, 0, 0, 0)", "integer"},
        {"Config(2147483648, 4, 255, 20, 127, 0, 0, 0)", "2147483648"},
        {"Config(7, -2147483649, 255, 20, 127, 0, 0, 0)", "-2147483649"},
        {"Config(7, 4, 99999999999999999999, 20, 127, 0, 0, 0)", "32-bit"},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0) extra", "'e'"},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0);;", "';'"},
        {"Config(7, 4, 255, 20, 127, 0, 0, 0)\nConfig(1, 1, 1, 1, 1, 1, 1, 1)", "'C'"},
        {"instance[].Config(7, 4, 255, 20, 127, 0, 0, 0)", "Config("},
    };
    for (const BadLine& row : rows) {
        SCOPED_TRACE(row.line);
        // Values stored before the fault was noticed would show: the line with seven values would
        // turn the first field from 1 into 7.
        const FilterConfig before = MakeConfig(1, 2, 3, 4, 5, 6, 7, 8);
        FilterConfig config = before;
        std::string error;
        EXPECT_FALSE(ParseScriptLine(row.line, config, error));
        EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
        // The message must stay on one line, even for the input that contains a line break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(config, before);
    }
}

} // namespace
