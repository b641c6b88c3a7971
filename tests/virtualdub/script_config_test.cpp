// The "Config" script function and the script line, through the
// definition's script object and fssProc as the host reaches them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/describe_config.h"
#include "tests/virtualdub/test_host.h"

namespace {

using testhost::FilterInstance;
using testhost::HostSession;

// Gives each test a registered module and one instance holding the defaults. The instance refers
// to the definition that the session registered, so `host` is declared first: members are
// destroyed in reverse order, and the instance goes before the session deinits the module.
class ScriptConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here ends SetUp, and gtest then skips the test body. Otherwise the next line
        // would dereference a null definition.
        ASSERT_EQ(host.Init(), 0);
        instance = std::make_unique<FilterInstance>(*host.Definition());
        instance->Init();
    }

    std::vector<int> Values(const FilterConfig& config) {
        std::vector<int> values;
        // Field numbers follow the order of the script's arguments, so the vector can go to
        // CallScript as it is.
        for (int field = 0; field < kConfigFieldCount; ++field) values.push_back(ConfigField(config, field));
        return values;
    }

    HostSession host;
    std::unique_ptr<FilterInstance> instance;
};

// The script's values, in argument order, and the line that writes them back.
struct ScriptRow {
    FilterConfig values;
    const char* line;
};

// Several rows lie outside what the dialog offers, such as a flag of 2 or a negative size. Config
// neither clamps nor normalises, and these rows would catch a change that did.
const ScriptRow kScriptRows[] = {
    {{7, 4, 255, 20, 127, 0, 0, 0}, "Config(7, 4, 255, 20, 127, 0, 0, 0)"},
    {{16, 16, 255, 255, 255, 1, 1, 1}, "Config(16, 16, 255, 255, 255, 1, 1, 1)"},  // dialog's largest
    {{3, 3, 1, 0, 0, 0, 0, 0}, "Config(3, 3, 1, 0, 0, 0, 0, 0)"},
    {{7, 4, 255, 20, 127, 1, 0, 0}, "Config(7, 4, 255, 20, 127, 1, 0, 0)"},
    {{7, 4, 255, 20, 127, 0, 1, 0}, "Config(7, 4, 255, 20, 127, 0, 1, 0)"},
    {{7, 4, 255, 20, 127, 2, -1, 7}, "Config(7, 4, 255, 20, 127, 2, -1, 7)"},
    {{7, 4, 255, -20, 127, 0, 0, 0}, "Config(7, 4, 255, -20, 127, 0, 0, 0)"},
    {{12, 20, 9, 5, 33, 0, 0, 0}, "Config(12, 20, 9, 5, 33, 0, 0, 0)"},
    {{32, 32, 255, 0, 255, 0, 0, 1}, "Config(32, 32, 255, 0, 255, 0, 0, 1)"},
    {{0, -3, 1000, 256, -1, 0, 0, 0}, "Config(0, -3, 1000, 256, -1, 0, 0, 0)"},
    {{INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
     "Config(-2147483648, 2147483647, -2147483648, 2147483647, -2147483648, 2147483647, "
     "-2147483648, 2147483647)"},
};

TEST_F(ScriptConfig, StoresEveryValueUnchangedAndWritesItBack) {
    for (const ScriptRow& row : kScriptRows) {
        SCOPED_TRACE(DescribeConfig(row.values));
        instance->CallScript("Config", Values(row.values));
        EXPECT_EQ(instance->Config(), row.values) << DescribeConfig(instance->Config());

        char line[4096];
        // With no zero byte in the buffer beforehand, the terminator that the comparison relies on
        // has to come from the module.
        std::memset(line, 'x', sizeof line);
        ASSERT_TRUE(instance->ScriptLine(line, sizeof line));
        EXPECT_STREQ(line, row.line);
    }
}

// The host saves the line into a script and later runs it on a new instance.
TEST_F(ScriptConfig, AWrittenLineReplaysToTheSameRecord) {
    for (const ScriptRow& row : kScriptRows) {
        SCOPED_TRACE(row.line);
        instance->CallScript("Config", Values(row.values));
        char line[4096];
        ASSERT_TRUE(instance->ScriptLine(line, sizeof line));

        int parsed[kConfigFieldCount];
        // sscanf returns the number of values it converted, so a malformed line stops the test
        // here. %i takes a leading zero as octal: a value written as 020 would come back as 16 and
        // fail the comparison below.
        ASSERT_EQ(std::sscanf(line, "Config(%i, %i, %i, %i, %i, %i, %i, %i)", &parsed[0], &parsed[1],
                              &parsed[2], &parsed[3], &parsed[4], &parsed[5], &parsed[6], &parsed[7]),
                  kConfigFieldCount);
        // The new instance starts from the defaults, so a match can only come from replaying the
        // line.
        FilterInstance replayed(*host.Definition());
        replayed.Init();
        replayed.CallScript("Config", std::vector<int>(parsed, parsed + kConfigFieldCount));
        EXPECT_EQ(replayed.Config(), row.values) << DescribeConfig(replayed.Config());
    }
}

// Capacities around the length of the line: the writer never touches a byte
// past the capacity, and a line that does not fit whole is not written at all.
struct CapacityRow {
    const char* name;
    FilterConfig values;
    int capacity;
    bool fits;
};

// The line takes 7 characters for "Config(", 13 for the digits, 14 for seven separators and 1 for
// the bracket. That is 35, or 36 with the terminating zero.
constexpr FilterConfig kDefaults{7, 4, 255, 20, 127, 0, 0, 0};
// INT_MIN prints as 11 characters, the longest an int can be. Eight of them make 88, and with 22
// for the rest and the zero the line needs 111 bytes.
constexpr FilterConfig kLongest{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN};

// `capacity` counts the terminating zero. A change to the line's format moves the exact-fit
// numbers and their neighbours.
const CapacityRow kCapacityRows[] = {
    {"defaults, the host's 4096", kDefaults, 4096, true},
    {"defaults, exact fit", kDefaults, 36, true},
    {"defaults, no room for the zero", kDefaults, 35, false},
    {"defaults, one byte", kDefaults, 1, false},
    {"defaults, two bytes", kDefaults, 2, false},
    {"defaults, none", kDefaults, 0, false},
    {"defaults, negative", kDefaults, -1, false},
    {"defaults, INT_MIN", kDefaults, INT_MIN, false},
    {"longest line, exact fit", kLongest, 111, true},
    {"longest line, one short", kLongest, 110, false},
    {"longest line, half", kLongest, 55, false},
};

TEST_F(ScriptConfig, WritesTheWholeLineOrAnEmptyOneAndNothingPastTheCapacity) {
    // The extra 64 bytes lie past the largest capacity in the table, so an overrun at 4096 still
    // lands inside the vector, where the loop below finds it.
    constexpr int kBufferSize = 4096 + 64;
    for (const CapacityRow& row : kCapacityRows) {
        SCOPED_TRACE(std::string(row.name) + ", capacity " + std::to_string(row.capacity));
        instance->CallScript("Config", Values(row.values));
        std::vector<char> buffer(kBufferSize, 'x');
        const bool written = instance->ScriptLine(buffer.data(), row.capacity);
        EXPECT_EQ(written, row.fits);

        // A capacity of zero or less leaves no usable byte, so the loop below then expects the
        // whole buffer untouched.
        const std::size_t usable = row.capacity > 0 ? static_cast<std::size_t>(row.capacity) : 0;
        for (std::size_t k = usable; k < buffer.size(); ++k) {
            ASSERT_EQ(buffer[k], 'x') << "byte " << k << " past the capacity was written";
        }
        if (row.fits) {
            EXPECT_EQ(std::string(buffer.data()), DescribeConfig(row.values));
        } else if (usable > 0) {
            // Only the first byte is fixed after a refusal, as the rest of the usable part may
            // hold anything. Without a usable byte even this zero must not be written, which the
            // loop above has checked.
            EXPECT_EQ(buffer[0], '\0') << "a cut-off line would end up in the script";
        }
    }
}

}  // namespace
