/*
 * Turns a Config(...) line into a FilterConfig and back. ParseScriptLine moves one LineReader from
 * left to right: the call name, the parenthesised integers, an optional semicolon, then the end of
 * the text. The Take helpers advance the shared position past what they accept, and the first step
 * that fails sets the message and ends the parse. The result is copied out only after the whole
 * line has passed.
 */
#include "engine/settings/script_line.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace {

// A cursor over the line; every step skips nothing it is not asked to.
struct LineReader {
    std::string_view text;
    std::size_t position = 0;

    bool AtEnd() const { return position >= text.size(); }
    // At the end this gives '\0', which is neither a digit nor an identifier character, so the
    // scanning loops stop there without a bounds check of their own.
    char Peek() const { return AtEnd() ? '\0' : text[position]; }
    void SkipSpace() {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;
    }
    bool Take(char wanted) {
        if (Peek() != wanted) return false;
        ++position;
        return true;
    }
};

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view TakeIdentifier(LineReader& reader) {
    std::size_t begin = reader.position;
    if (!IsIdentifierStart(reader.Peek())) return {};
    while (IsIdentifierChar(reader.Peek())) ++reader.position;
    return reader.text.substr(begin, reader.position - begin);
}

// Skips "name.", "name[3]." ... up to the last name, which it returns.
std::string_view TakeCallName(LineReader& reader) {
    // For "a.b[0].Config" the turns read a, then b[0], then Config, where no dot follows and the
    // name is returned. A trailing dot leads to an empty name, which the caller refuses.
    for (;;) {
        std::string_view name = TakeIdentifier(reader);
        if (name.empty()) return {};
        if (reader.Take('[')) {
            if (!std::isdigit(static_cast<unsigned char>(reader.Peek()))) return {};
            while (std::isdigit(static_cast<unsigned char>(reader.Peek()))) ++reader.position;
            if (!reader.Take(']')) return {};
            // Only looks at the dot; the Take below consumes it. An index must lead on to a
            // further name, so "Config[0](" is refused.
            if (reader.Peek() != '.') return {};
        }
        if (!reader.Take('.')) return name;
    }
}

// An optionally signed decimal integer that fits 32 bits.
bool TakeInteger(LineReader& reader, std::int32_t& value, std::string& error) {
    // Taken before the sign, so that messages point at it and quote it too.
    std::size_t begin = reader.position;
    bool negative = reader.Take('-');
    if (!negative) reader.Take('+');
    if (!std::isdigit(static_cast<unsigned char>(reader.Peek()))) {
        error = "expected an integer at position " + std::to_string(begin + 1);
        return false;
    }
    // Accumulate toward the negative end, which holds one more value.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t magnitude = 0;
    bool tooLarge = false;
    while (std::isdigit(static_cast<unsigned char>(reader.Peek()))) {
        magnitude = magnitude * 10 + (reader.text[reader.position] - '0');
        // Capped at 2147483648 so that further digits cannot overflow 64 bits, while the loop
        // still passes over them and the message can quote the whole number.
        if (magnitude > -lowest) {
            tooLarge = true;
            magnitude = -lowest;
        }
        ++reader.position;
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    // 2147483648 passes the cap but fails here without a minus sign; with one it becomes
    // -2147483648, which fits.
    if (tooLarge || signedValue > std::numeric_limits<std::int32_t>::max()) {
        error = "value " +
                std::string(reader.text.substr(begin, reader.position - begin)) +
                " does not fit a 32-bit integer";
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

std::string Describe(char c) {
    if (c == '\0') return "end of line";
    return std::string("'") + c + "'";
}

} // namespace

bool ParseScriptLine(std::string_view line, FilterConfig& config, std::string& error) {
    LineReader reader{line};
    reader.SkipSpace();
    if (TakeCallName(reader) != "Config") {
        error = "expected a line of the form Config(7, 4, 255, 20, 127, 0, 0, 0)";
        return false;
    }
    reader.SkipSpace();
    if (!reader.Take('(')) {
        error = "expected '(' after Config, found " + Describe(reader.Peek());
        return false;
    }

    FilterConfig values{};
    int count = 0;
    reader.SkipSpace();
    if (reader.Peek() != ')') {
        for (;;) {
            std::int32_t value = 0;
            if (!TakeInteger(reader, value, error)) return false;
            // Values beyond the eighth are still parsed and counted but not stored, so that the
            // message below can report, say, 9.
            if (count < kConfigFieldCount) ConfigField(values, count) = value;
            ++count;
            reader.SkipSpace();
            if (reader.Take(')')) break;
            if (!reader.Take(',')) {
                error = "expected ',' or ')' at position " + std::to_string(reader.position + 1) +
                        ", found " + Describe(reader.Peek());
                return false;
            }
            // After a comma another integer is required, so "Config(1,)" fails in TakeInteger.
            reader.SkipSpace();
        }
    } else {
        reader.Take(')');
    }
    if (count != kConfigFieldCount) {
        error = "Config takes 8 values, found " + std::to_string(count);
        return false;
    }

    reader.SkipSpace();
    reader.Take(';');
    reader.SkipSpace();
    if (!reader.AtEnd()) {
        error = "unexpected " + Describe(reader.Peek()) + " after Config(...) at position " +
                std::to_string(reader.position + 1);
        return false;
    }
    config = values;
    return true;
}

std::string FormatScriptLine(const FilterConfig& config) {
    std::string line = "Config(";
    for (int field = 0; field < kConfigFieldCount; ++field) {
        if (field > 0) line += ", ";
        line += std::to_string(ConfigField(config, field));
    }
    return line + ")";
}
