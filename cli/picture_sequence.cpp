/*
 * Turns a pattern or a folder into a run of picture files checked against the disk. A folder is
 * first made into a pattern from its file names; from there both kinds take one path: the pattern
 * is cut at its number field, the folder's names are matched against the pieces, and the numbers
 * found are sorted and searched for gaps. Names are built again from the same pieces, so a number
 * that was matched gives back the same name. No state is kept between calls.
 */
#include "cli/picture_sequence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "cli/still_format.h"
#include "cli/output_name.h"

namespace {

// A pattern's file name cut at its number field.
struct PatternParts {
    std::string folder; // "" or "dir/"
    // Literal text before the number, already unescaped, so it compares directly with names on
    // disk.
    std::string before;
    int width = 0;      // digits the number is padded to
    std::string after;
};

// Drops the second sign of each "%%": "50%%_" becomes "50%_". A single "%" stays.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        plain += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return plain;
}

// The reverse of Unescaped: a "%" in a real file name is doubled, or PartsOf would take it for the
// number field.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

// Cuts a pattern IsSequencePattern takes.
PatternParts PartsOf(const std::string& pattern) {
    PatternParts parts;
    const std::size_t slash = pattern.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The folder is not unescaped, as ListFolder and PictureName use it as a path just as written.
    parts.folder = pattern.substr(0, nameStart);
    std::size_t field = nameStart;
    while (field < pattern.size()) {
        // A doubled sign is stepped over as a pair, so in "a%%b%03d.png" the field is found at
        // index 4, not at 1.
        if (pattern[field] == '%' && field + 1 < pattern.size() && pattern[field + 1] == '%') {
            field += 2;
            continue;
        }
        if (pattern[field] == '%') break;
        ++field;
    }
    std::size_t end = field + 1;
    // The padding zero adds nothing to the width: "%06d" gives 6, and "%d" leaves 0, no padding.
    while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') {
        parts.width = parts.width * 10 + (pattern[end] - '0');
        ++end;
    }
    parts.before = Unescaped(pattern.substr(nameStart, field - nameStart));
    // Here end stands on the field's letter, which + 1 skips. Without a field it lies past the
    // text, where substr would throw, hence the test.
    parts.after = Unescaped(end < pattern.size() ? pattern.substr(end + 1) : "");
    return parts;
}

std::string NumberText(long long number, int width) {
    char text[32];
    // The width is a minimum: with 3, 7 gives "007" and 1000 gives "1000", uncut.
    std::snprintf(text, sizeof text, "%0*lld", width, number);
    return text;
}

bool AllDigits(const std::string& text) {
    // At most fifteen digits keep std::stoll in NumbersOnDisk within long long, where a longer
    // number could make it throw.
    return !text.empty() && text.size() <= 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folder's entry names, or false with a reason.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, std::string& error) {
    std::error_code failure;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, failure);
    if (failure) {
        error = "cannot read the folder '" + (folder.empty() ? std::string(".") : folder) +
                "': " + failure.message();
        return false;
    }
    for (const auto& entry : entries) names.push_back(entry.path().filename().string());
    return true;
}

// The numbers of the pictures on disk that `parts` names.
std::vector<long long> NumbersOnDisk(const PatternParts& parts,
                                     const std::vector<std::string>& names) {
    std::vector<long long> numbers;
    for (const std::string& name : names) {
        // The size test comes first: it leaves at least one character for the number and keeps
        // beginning and ending from overlapping; without it the subtractions below could wrap
        // around.
        if (name.size() <= parts.before.size() + parts.after.size() ||
            name.compare(0, parts.before.size(), parts.before) != 0 ||
            name.compare(name.size() - parts.after.size(), parts.after.size(), parts.after) != 0) {
            continue;
        }
        const std::string digits = name.substr(
            parts.before.size(), name.size() - parts.before.size() - parts.after.size());
        if (!AllDigits(digits)) continue;
        const long long number = std::stoll(digits);
        // "7" is not picture 7 of "%03d"; "0100" is not picture 100 of "%d".
        if (NumberText(number, parts.width) == digits) numbers.push_back(number);
    }
    // A folder lists its entries in no set order, while GapsText and FindPictureSequence need
    // rising numbers. No number comes twice, since only one spelling of each passes the test
    // above.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// "086403" or "086410 to 086412", at most a few of them.
std::string GapsText(const std::vector<long long>& numbers, int width) {
    std::string text;
    int gaps = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        // With 7, 8, 11 the pair 7, 8 is passed over and "9 to 10" reported; with 7, 9 just "8".
        if (numbers[i] == numbers[i - 1] + 1) continue;
        if (++gaps > 4) {
            text += ", ...";
            break;
        }
        const long long from = numbers[i - 1] + 1;
        const long long to = numbers[i] - 1;
        text += (text.empty() ? "" : ", ") + NumberText(from, width) +
                (to > from ? " to " + NumberText(to, width) : "");
    }
    return text;
}

// The one pattern of the picture files in `folder`: each name cut at its
// last run of digits before the ending. Numbers of one width are padded to
// it ("0001" as %04d); numbers of several widths are not padded ("9", "10").
bool PatternOfFolder(const std::string& folder, std::string& pattern, std::string& error) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names, error)) return false;
    // Of each beginning and ending, the widths of its numbers.
    std::map<std::pair<std::string, std::string>, std::set<std::size_t>> runs;
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.' || !IsPictureName(name)) continue;
        // Starting at the last dot keeps a digit in the ending out of the search.
        // "scan_0001_left.png" is cut into "scan_", four digits and "_left.png".
        std::size_t end = name.rfind('.');
        while (end > 0 && !(name[end - 1] >= '0' && name[end - 1] <= '9')) --end;
        std::size_t start = end;
        while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
        // A name without a number is passed over, so a "cover.png" beside the run does no harm.
        if (start == end) continue;
        runs[{name.substr(0, start), name.substr(end)}].insert(end - start);
    }
    std::vector<std::string> patterns;
    for (const auto& [parts, widths] : runs) {
        // Mixed widths become 0. That and width 1 both give "%d", as one digit needs no padding;
        // width 4 gives "%04d".
        const std::size_t width = widths.size() == 1 ? *widths.begin() : 0;
        const std::string field = width > 1 ? "%0" + std::to_string(width) + "d" : "%d";
        patterns.push_back(Escaped(parts.first) + field + Escaped(parts.second));
    }
    const std::string shown = folder.empty() ? "." : folder;
    if (patterns.empty()) {
        error = "the folder '" + shown + "' holds no numbered pictures";
        return false;
    }
    // Names such as "a_01.png" and "b_01.png" make two patterns, and the choice between them is
    // left to the user.
    if (patterns.size() > 1) {
        std::string list;
        for (const std::string& found : patterns) list += (list.empty() ? "" : ", ") + found;
        error = "the folder '" + shown + "' holds more than one sequence (" + list +
                "); name one as a pattern";
        return false;
    }
    // PartsOf finds the folder by the last slash, so one is added where the folder's name lacks
    // it.
    pattern = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + patterns.front();
    return true;
}

} // namespace

std::string PictureName(const std::string& pattern, long long number) {
    const PatternParts parts = PartsOf(pattern);
    return parts.folder + parts.before + NumberText(number, parts.width) + parts.after;
}

bool FindPictureSequence(const std::string& path, PictureSequence& sequence,
                         std::string& error) {
    std::error_code ignored;
    sequence.pattern = path;
    // The folder test comes first, so a folder whose own name looks like a pattern is read as a
    // folder.
    if (std::filesystem::is_directory(path, ignored)) {
        if (!PatternOfFolder(path, sequence.pattern, error)) return false;
    } else if (!IsSequencePattern(path)) {
        error = "'" + path + "' is not a pattern of numbered pictures";
        return false;
    }
    const PatternParts parts = PartsOf(sequence.pattern);
    std::vector<std::string> names;
    if (!ListFolder(parts.folder, names, error)) return false;
    const std::vector<long long> numbers = NumbersOnDisk(parts, names);
    if (numbers.empty()) {
        error = "'" + sequence.pattern + "' matches no picture";
        return false;
    }
    // Set before the gap check, so sequence may be filled even when the call fails; its values
    // count only after true.
    sequence.first = numbers.front();
    sequence.last = numbers.back();
    const std::string gaps = GapsText(numbers, parts.width);
    if (!gaps.empty()) {
        error = "'" + sequence.pattern + "' misses picture " + gaps + " between " +
                NumberText(sequence.first, parts.width) + " and " +
                NumberText(sequence.last, parts.width) +
                "; pelk stops rather than leave a frame out (fill the gap, or move each run "
                "into a folder of its own)";
        return false;
    }
    return true;
}

long long InputBytes(const std::string& path) {
    std::error_code failure;
    if (!IsSequencePattern(path) && !std::filesystem::is_directory(path, failure)) {
        const auto size = std::filesystem::file_size(path, failure);
        return failure ? -1 : static_cast<long long>(size);
    }
    PictureSequence sequence;
    std::string ignored;
    if (!FindPictureSequence(path, sequence, ignored)) return -1;
    long long total = 0;
    // Gaps were refused above, so each number in the range had its file; one that cannot be sized
    // now makes the result -1 rather than a sum too small.
    for (long long number = sequence.first; number <= sequence.last; ++number) {
        const auto size = std::filesystem::file_size(PictureName(sequence.pattern, number), failure);
        if (failure) return -1;
        total += static_cast<long long>(size);
    }
    return total;
}
