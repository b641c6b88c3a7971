/*
 * Converts between written times and whole nanoseconds, using integers throughout so that no
 * fraction is rounded. ParseTime splits off the fraction, then folds the colon-separated fields
 * into seconds; SecondsText goes the other way.
 */
#include "cli/time_range.h"

#include <vector>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// 360,000,000 seconds, or 3.6e17 nanoseconds, which fits well within 64 bits.
constexpr std::int64_t kLongestSeconds = 100000LL * 3600;

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decimal digits that fit, as a number; false when too many.
bool DigitsValue(std::string_view digits, std::int64_t& value) {
    value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        // Checked after each digit, so a long string of digits stops before `value` can overflow.
        if (value > kLongestSeconds) return false;
    }
    return true;
}

} // namespace

bool ParseTime(std::string_view text, std::int64_t& nanoseconds, std::string& error) {
    // Set in advance as the reason for each plain `return false` below; more specific failures
    // replace it and success clears it.
    error = "expected a time in seconds such as 90 or 90.5, or as 1:30 or 1:01:30.5, got '" +
            std::string(text) + "'";
    std::string_view whole = text;
    std::string_view fraction;
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
        // Also rejects a dot with nothing after it, as in "90.".
        if (!AllDigits(fraction)) return false;
        if (fraction.size() > 9) {
            error = "'" + std::string(text) + "' is finer than a nanosecond";
            return false;
        }
    }
    std::vector<std::string_view> fields;
    for (std::size_t begin = 0;;) {
        const std::size_t colon = whole.find(':', begin);
        fields.push_back(whole.substr(begin, colon - begin));
        if (colon == std::string_view::npos) break;
        begin = colon + 1;
    }
    if (fields.size() > 3) return false;
    std::int64_t seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::int64_t value = 0;
        if (!AllDigits(fields[i]) || !DigitsValue(fields[i], value)) {
            if (AllDigits(fields[i])) error = "'" + std::string(text) + "' is over 100000 hours";
            return false;
        }
        // Minutes and seconds after a colon stay below 60, as a clock shows them.
        if (i > 0 && (fields[i].size() != 2 || value >= 60)) return false;
        // For 1:01:30 this goes 1, 61, 3690.
        seconds = seconds * 60 + value;
        if (seconds > kLongestSeconds) {
            error = "'" + std::string(text) + "' is over 100000 hours";
            return false;
        }
    }
    std::int64_t fractionValue = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        // Pads the fraction to nine digits: "5" becomes 500000000.
        fractionValue = fractionValue * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    nanoseconds = seconds * kNanosecondsPerSecond + fractionValue;
    error.clear();
    return true;
}

std::string SecondsText(std::int64_t nanoseconds) {
    std::string text = std::to_string(nanoseconds / kNanosecondsPerSecond);
    std::string fraction = std::to_string(nanoseconds % kNanosecondsPerSecond);
    // Restores leading zeros lost as a number: 12040000000 leaves 40000000, padded to 040000000
    // and trimmed to "04", giving "12.04". This relies on the time not being negative.
    fraction.insert(0, 9 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? text : text + "." + fraction;
}
