/*
 * Builds the rows that describe pelk's command line: each option's name, kind of value, modes and
 * help text, with a function that stores its value in GivenArguments. A value that can be judged
 * alone is checked as it is read, while one that depends on other options or on the mode is kept
 * for ParseOptions to check later. OptionTable joins hand-written rows with one row for each
 * filter setting. The order of the rows counts, since given options are marked by row index and
 * the first one that does not fit the mode is the one refused.
 */
#include "cli/option_table.h"

#include <charconv>

#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "engine/threads/worker_pool.h"
#include "cli/picture.h"

namespace {

// A mode added to RunMode needs its bit here too, or --threads, --quiet and -- would be refused in
// it.
constexpr ModeSet kEveryMode = ModeBit(RunMode::Help) | ModeBit(RunMode::Version) |
                               ModeBit(RunMode::Picture) | ModeBit(RunMode::Raw) |
                               ModeBit(RunMode::Join) | ModeBit(RunMode::Analyse);
constexpr ModeSet kPicture = ModeBit(RunMode::Picture);
// A row fits a mode when its set holds ModeBit(mode), so a row with this set alone is refused in
// Join and Analyse.
constexpr ModeSet kFiltering = ModeBit(RunMode::Picture) | ModeBit(RunMode::Raw);

// Takes digits with an optional minus sign and nothing else: "-5" passes, while "+5", " 5" and
// "5x" fail, the last because from_chars stops before the end of the text. A number outside 32
// bits, such as 2147483648, is refused, not wrapped.
bool ParseInt32(std::string_view text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty();
}

// A whole number in decimal digits, at least `least`.
bool ParseCount(std::string_view text, long long least, long long& count) {
    // from_chars takes a minus sign, so without this check "-0" would pass as 0.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
    // A number beyond long long makes from_chars fail and is refused. When the number is merely
    // below `least`, count has already been written, so callers parse into a local and store it
    // after the check.
    return failure == std::errc() && stop == text.data() + text.size() && count >= least;
}

// The part of a setting's help that goes in brackets. Limits 0 and 255 with default 7 give "0 to
// 255, default 7"; a switch shows its default alone, and any value but 0 counts as on.
std::string RangeText(const SettingInfo& setting) {
    if (setting.kind == SettingKind::Switch) {
        return setting.defaultValue == 0 ? "default off" : "default on";
    }
    std::string text;
    if (setting.engineMin == kAnyIntMin && setting.engineMax == kAnyIntMax) {
        text = "any integer";
    } else {
        text = std::to_string(setting.engineMin) + " to " + std::to_string(setting.engineMax);
    }
    return text + ", default " + std::to_string(setting.defaultValue);
}

// Lists the presets from presetTable, so one added there appears in the help by itself. Two rows A
// and B with damage x and y read "A (x); B (y)".
std::string PresetHelp() {
    std::string presets;
    for (const Preset& preset : presetTable) {
        presets += std::string(presets.empty() ? "" : "; ") + preset.name + " (" + preset.damage +
                   ")";
    }
    return "All eight settings from a starting point of the help file Pelk.txt: " + presets +
           "; or auto, which measures the noise of IN (of a picture, or of frames spread over a "
           "video, one setting for the whole clip), chooses the settings that fit it, keeps the "
           "picture as it is where it finds none, and prints the estimate and its Config line "
           "on standard error unless --quiet.";
}

// One option for each of the filter's eight settings, from the setting table.
OptionRow SettingRow(int index) {
    // The same index picks the row of settingTable and the slot of singleValues, and ResolveValues
    // hands the slots on under it, so all of them must keep one order.
    const SettingInfo& setting = settingTable[index];
    const bool isSwitch = setting.kind == SettingKind::Switch;
    std::string help = setting.help;
    // The full stop goes so that the range can follow inside the sentence: "Text." becomes "Text
    // (0 to 255, default 7)."
    if (!help.empty() && help.back() == '.') help.pop_back();
    const std::string name = setting.option;
    // The Analyse bit lets single settings go with --analyse, although --config and --preset are
    // refused there. The function captures index and name by value, because it is called after
    // SettingRow has returned and its locals are gone.
    return {name,
            0,
            isSwitch ? ValueKind::Optional : ValueKind::Required,
            "N",
            kFiltering | ModeBit(RunMode::Analyse),
            OptionSection::Settings,
            [index, name](const std::string& value, GivenArguments& given, std::string& error) {
                std::int32_t number = 0;
                if (!ParseInt32(value, number)) {
                    error = "option --" + name + ": '" + value +
                            "' is not a whole number from -2147483648 to 2147483647";
                    return false;
                }
                // The check above covers the form of the number, not the range the help prints. A
                // repeated option overwrites the slot, so the last value counts.
                given.singleValues[index] = number;
                return true;
            },
            help + " (" + RangeText(setting) + ")."};
}

// Keeps the value in `target` to be checked once all arguments are read.
TakeOption Keep(std::optional<std::string> GivenArguments::*target) {
    // `target` names a member, not an object, so one body serves configLine, presetName, rawSize,
    // threadCount and audioFrom. It accepts any text, and an option given twice keeps its last
    // value.
    return [target](const std::string& value, GivenArguments& given, std::string&) {
        given.*target = value;
        return true;
    };
}

// For the flags that steer the parsing: join and analyse choose the mode, and optionsEnded turns
// the remaining arguments into file names. Giving a flag twice changes nothing.
TakeOption Set(bool GivenArguments::*target) {
    return [target](const std::string&, GivenArguments& given, std::string&) {
        given.*target = true;
        return true;
    };
}

// Like Set, but for flags of Options itself, which reach the result because ParseOptions starts it
// as a copy of given.options.
TakeOption SetOption(bool Options::*target) {
    return [target](const std::string&, GivenArguments& given, std::string&) {
        given.options.*target = true;
        return true;
    };
}

// Once `answer` holds a mode, ReadArguments stops, so mistakes after --help go unreported while
// those before it still end the parse.
TakeOption Answer(RunMode mode) {
    return [mode](const std::string&, GivenArguments& given, std::string&) {
        given.answer = mode;
        return true;
    };
}

bool TakeStream(const std::string& value, GivenArguments& given, std::string& error) {
    long long count = 0;
    // ParseCount yields a long long and the field is set from an int, so a number above 2147483647
    // has to be refused before the cast.
    if (!ParseCount(value, 0, count) || count > INT32_MAX) {
        error = "--stream: expected a stream number from 0 up, got '" + value + "'";
        return false;
    }
    given.options.stream = static_cast<int>(count);
    return true;
}

bool TakeFrames(const std::string& value, GivenArguments& given, std::string& error) {
    long long count = 0;
    if (!ParseCount(value, 1, count)) {
        error = "--frames: expected a frame count from 1 up, got '" + value + "'";
        return false;
    }
    given.options.frames = count;
    return true;
}

bool TakeStart(const std::string& value, GivenArguments& given, std::string& error) {
    if (!ParseTime(value, given.options.range.start, error)) {
        error = "--start: " + error;
        return false;
    }
    return true;
}

// Stores a length in range.end, to which ResolveValues adds the start: --start 60 --duration 10,
// in either order, ends at 70 seconds. Adding it here would miss a --start that comes second.
bool TakeDuration(const std::string& value, GivenArguments& given, std::string& error) {
    std::int64_t nanoseconds = 0;
    if (!ParseTime(value, nanoseconds, error)) {
        error = "--duration: " + error;
        return false;
    }
    if (nanoseconds == 0) {
        error = "--duration: expected a time above 0, got '" + value + "'";
        return false;
    }
    given.options.range.end = nanoseconds; // made the end once --start is known
    return true;
}

bool TakeMaxPixels(const std::string& value, GivenArguments& given, std::string& error) {
    long long count = 0;
    if (!ParseCount(value, 1, count)) {
        error = "--max-pixels: expected a pixel count from 1 up, got '" + value + "'";
        return false;
    }
    given.options.maxPixels = count;
    return true;
}

bool TakeCodec(const std::string& value, GivenArguments& given, std::string& error) {
    // "--codec=" arrives here as an empty value. It must be refused, since ResolveValues takes an
    // empty codec to mean no --codec and would let it stand beside --lossless.
    if (value.empty()) {
        error = "--codec: expected the name of an FFmpeg encoder such as libx264";
        return false;
    }
    given.options.codec = value;
    return true;
}

bool TakeCodecOption(const std::string& value, GivenArguments& given, std::string& error) {
    // Splits at the first equals sign, so the value may hold more of them: x264-params=keyint=50
    // gives the key x264-params and the value keyint=50. The key must not be empty, but the value
    // may be.
    std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "--codec-option: expected KEY=VALUE such as crf=20, got '" + value + "'";
        return false;
    }
    given.options.codecOptions.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    return true;
}

bool TakeJpegQuality(const std::string& value, GivenArguments& given, std::string& error) {
    long long quality = 0;
    if (!ParseCount(value, 1, quality) || quality > 31) {
        error = "--jpeg-quality: expected a quality from 1 (best) to 31, got '" + value + "'";
        return false;
    }
    given.options.jpegQuality = static_cast<int>(quality);
    return true;
}

} // namespace

// Builds rows and help texts anew on each call, and the row of --threads asks DefaultThreadCount
// for the number it shows. Row indexes and pointers belong to the one table they were taken from.
std::vector<OptionRow> OptionTable() {
    using S = OptionSection;
    using V = ValueKind;
    std::vector<OptionRow> table = {
        {"config", 0, V::Required, "LINE", kFiltering, S::Settings, Keep(&GivenArguments::configLine),
         "All eight settings from the filter's script line as a saved VirtualDub script holds "
         "it, e.g. \"Config(7, 4, 255, 20, 127, 0, 0, 0)\", in the order detection, smoothing, "
         "range, threshold, amount, debug, bypass, allow-larger."},
        {"preset", 0, V::Required, "NAME", kFiltering, S::Settings,
         Keep(&GivenArguments::presetName), PresetHelp()},
        {"analyse", 0, V::None, "", ModeBit(RunMode::Analyse), S::Settings,
         Set(&GivenArguments::analyse),
         "Measures the noise of IN as --preset auto does and prints the estimate and the Config "
         "line it would use on standard output, for --config or a VirtualDub script; filters "
         "nothing."},
    };
    // The setting rows belong between the two hand-written lists in the help, which is why those
    // lists are apart.
    for (int index = 0; index < kConfigFieldCount; ++index) table.push_back(SettingRow(index));

    // The last row has an empty name: ReadArguments cuts the two dashes off "--" and finds the row
    // by what is left. --raw, --threads and --audio-from are kept as text here and looked at by
    // the later step that needs them.
    const std::vector<OptionRow> rest = {
        {"raw", 0, V::Required, "WIDTHxHEIGHT", ModeBit(RunMode::Raw), S::Raw,
         Keep(&GivenArguments::rawSize),
         "Raw mode with frames of this size, 1x1 and up to " + std::to_string(kMaxPicturePixels) +
             " pixels in all."},

        {"stream", 0, V::Required, "N", kPicture | ModeBit(RunMode::Analyse), S::Video, TakeStream,
         "Filters stream N of IN (numbered from 0 as ffprobe lists them) instead of the first "
         "video stream."},
        {"frames", 0, V::Required, "N", kPicture, S::Video, TakeFrames,
         "Filters and writes only the first N frames, for a quick try; the sound and the other "
         "streams end with them."},
        {"start", 0, V::Required, "TIME", kPicture, S::Video, TakeStart,
         "Filters only the frames from TIME on (seconds such as 600 or 12.5, or "
         "[HH:]MM:SS[.FRACTION]), counted from the start of the file: reading begins at the key "
         "frame before TIME and the frames before it are decoded and dropped, so the frames are "
         "those of a run over the whole file. OUT then holds the video alone, tagged as a part "
         "for --join; write it as .mkv."},
        {"duration", 0, V::Required, "TIME", kPicture, S::Video, TakeDuration,
         "Filters only the frames before --start plus TIME. A part holds the frames whose time t "
         "is start <= t < start + duration, so parts of which each starts where the one before "
         "ends hold every frame once."},
        {"max-pixels", 0, V::Required, "N", kPicture | ModeBit(RunMode::Join), S::Video,
         TakeMaxPixels,
         "Refuses a video whose frames have more than N pixels before it allocates any, also "
         "while FFmpeg probes the file (default " + std::to_string(kMaxPicturePixels) +
             ", the limit of pictures and raw frames; --join reads its parts under it too); "
             "raise it for larger frames, which take about 12 bytes a pixel of memory."},
        {"codec", 0, V::Required, "NAME", kPicture, S::Video, TakeCodec,
         "Encodes with the FFmpeg encoder NAME (ffmpeg -encoders lists them)."},
        {"codec-option", 0, V::Required, "KEY=VALUE", kPicture, S::Video, TakeCodecOption,
         "Passes an option to the encoder, after pelk's own; may be repeated, e.g. "
         "--codec-option crf=20 --codec-option preset=slow."},
        {"lossless", 0, V::None, "", kPicture, S::Video, SetOption(&Options::lossless),
         "Encodes with FFV1, lossless; in RGB when IN is RGB, which gives exactly the frames "
         "--raw gives."},
        {"jpeg-quality", 0, V::Required, "Q", kPicture, S::Video, TakeJpegQuality,
         "The quality of JPEG pictures written, on the scale of ffmpeg -q:v: 1 (best, largest) "
         "to 31; 2 when not given. The input's chroma subsampling is kept."},

        {"join", 0, V::None, "", ModeBit(RunMode::Join), S::Join, Set(&GivenArguments::join),
         "Joins the parts named before OUT, made with --start and --duration in any number of "
         "runs or machines with the same options, into OUT: their video unchanged, in order, "
         "with sound, subtitles, attachments and chapters copied from IN. Parts that leave a "
         "gap, overlap, come out of order, are coded unlike each other, were made with other "
         "settings, were cut from another file (told by a fingerprint of its content) or hold "
         "fewer or other frames than their range of IN (a file that ends early, a damaged "
         "packet) are refused with a message naming them, and OUT is not written."},
        {"audio-from", 0, V::Required, "IN", ModeBit(RunMode::Join), S::Join,
         Keep(&GivenArguments::audioFrom),
         "The file the parts were cut from; needed with --join."},
        {"mixed-settings", 0, V::None, "", ModeBit(RunMode::Join), S::Join,
         SetOption(&Options::allowMixedSettings),
         "Joins parts made with other filter settings than each other, with a warning naming "
         "them, instead of refusing them."},

        {"threads", 0, V::Required, "N", kEveryMode, S::Other, Keep(&GivenArguments::threadCount),
         "Filters each picture or frame on N threads, 1 to " + std::to_string(kMaxThreads) +
             " (default: PELK_THREADS, a number or \"auto\", else one per processor core, at "
             "most " +
             std::to_string(kMaxAutoThreads) + "; here " + std::to_string(DefaultThreadCount()) +
             "). The result is the same for every N."},
        {"quiet", 0, V::None, "", kEveryMode, S::Other, SetOption(&Options::quiet),
         "Shows no progress line. Warnings and errors are still shown."},
        {"no-overwrite", 'n', V::None, "", kPicture | ModeBit(RunMode::Join), S::Other,
         SetOption(&Options::noOverwrite),
         "Leaves an OUT that exists as it is: pelk says so in one line and exits with status 0 "
         "without reading IN, so that a stopped batch can be run again and does only what is "
         "left."},
        {"help", 'h', V::None, "", kEveryMode, S::Other, Answer(RunMode::Help),
         "Shows this text."},
        {"version", 0, V::None, "", kEveryMode, S::Other, Answer(RunMode::Version),
         "Shows the version."},
        {"", 0, V::None, "", kEveryMode, S::Other, Set(&GivenArguments::optionsEnded),
         "Ends the options; later arguments are file names."},
    };
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

std::string OptionNames(const std::vector<OptionRow>& table, OptionSection section) {
    std::vector<std::string> names;
    for (const OptionRow& row : table) {
        if (row.section == section) names.push_back("--" + row.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name gets " and " before it, the others a comma: three names read "--a, --b and
        // --c", and a single one stands alone. A section without rows gives an empty text.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
