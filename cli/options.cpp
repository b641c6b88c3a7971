#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "engine/analysis/auto_settings.h"
#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "engine/threads/worker_pool.h"
#include "cli/picture.h"
#include "engine/settings/script_line.h"

namespace {

constexpr std::size_t kHelpWidth = 79;

bool ParseInt32(std::string_view text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty();
}

// Takes the value of option `name`: the text after '=' when there is one,
// else the next argument.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index,
               const std::optional<std::string>& inlineValue, const std::string& name,
               std::string& value, std::string& error) {
    if (inlineValue) {
        value = *inlineValue;
        return true;
    }
    if (index + 1 >= arguments.size()) {
        error = "option --" + name + " needs a value";
        return false;
    }
    value = arguments[++index];
    return true;
}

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

// Appends `text` as words wrapped to kHelpWidth, every line indented by
// `indent` columns except the first, which continues at `column`.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
    bool lineHasWord = column > indent;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t space = text.find(' ', position);
        if (space == std::string_view::npos) space = text.size();
        std::string_view word = text.substr(position, space - position);
        position = space + 1;
        if (word.empty()) continue;
        std::size_t needed = word.size() + (lineHasWord ? 1 : 0);
        if (lineHasWord && column + needed > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineHasWord = false;
            needed = word.size();
        }
        if (lineHasWord) out += ' ';
        out += word;
        column += needed;
        lineHasWord = true;
    }
    out += '\n';
}

void AppendParagraph(std::string& out, std::string_view text) {
    AppendWrapped(out, text, 0, 0);
    out += '\n';
}

// "  --name VALUE" padded to the help column, then the wrapped description.
void AppendOptionHelp(std::string& out, const std::string& synopsis, std::string_view help) {
    constexpr std::size_t helpColumn = 22;
    std::string line = "  " + synopsis;
    if (line.size() + 1 > helpColumn) {
        out += line + '\n';
        line.clear();
    }
    line.resize(helpColumn, ' ');
    out += line;
    AppendWrapped(out, help, helpColumn, helpColumn);
}

// A whole number in decimal digits, at least `least`.
bool ParseCount(std::string_view text, long long least, long long& count) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
    return failure == std::errc() && stop == text.data() + text.size() && count >= least;
}

// The options of video files: --stream, --frames, --start, --duration,
// --codec, --codec-option.
bool ParseVideoOption(const std::string& name, const std::string& value, Options& options,
                      std::string& error) {
    options.videoOptionsGiven = true;
    long long count = 0;
    if (name == "stream") {
        if (!ParseCount(value, 0, count) || count > INT32_MAX) {
            error = "--stream: expected a stream number from 0 up, got '" + value + "'";
            return false;
        }
        options.stream = static_cast<int>(count);
    } else if (name == "frames") {
        if (!ParseCount(value, 1, count)) {
            error = "--frames: expected a frame count from 1 up, got '" + value + "'";
            return false;
        }
        options.frames = count;
    } else if (name == "start" || name == "duration") {
        std::int64_t nanoseconds = 0;
        if (!ParseTime(value, nanoseconds, error)) {
            error = "--" + name + ": " + error;
            return false;
        }
        if (name == "start") {
            options.range.start = nanoseconds;
        } else if (nanoseconds == 0) {
            error = "--duration: expected a time above 0, got '" + value + "'";
            return false;
        } else {
            options.range.end = nanoseconds; // made the end once --start is known
        }
    } else if (name == "codec") {
        if (value.empty()) {
            error = "--codec: expected the name of an FFmpeg encoder such as libx264";
            return false;
        }
        options.codec = value;
    } else {
        std::size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "--codec-option: expected KEY=VALUE such as crf=20, got '" + value + "'";
            return false;
        }
        options.codecOptions.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    return true;
}

} // namespace

int DefaultThreadCount() { return EnvironmentThreadCount(AutoThreadCount()); }

bool ParseThreadCount(std::string_view text, int& threads, std::string& error) {
    error = "expected a thread count from 1 to " + std::to_string(kMaxThreads) + ", got '" +
            std::string(text) + "'";
    // Digits only: from_chars alone would take a sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    std::int32_t value = 0;
    if (!ParseInt32(text, value) || value < 1 || value > kMaxThreads) return false;
    threads = value;
    error.clear();
    return true;
}

bool ParseFrameSize(std::string_view text, int& width, int& height, std::string& error) {
    error = "expected WIDTHxHEIGHT such as 1920x1080, got '" + std::string(text) + "'";
    std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return false;
    std::string_view widthText = text.substr(0, cross);
    std::string_view heightText = text.substr(cross + 1);
    // Digits only: from_chars alone would take a sign or stop early.
    for (std::string_view part : {widthText, heightText}) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
    }
    std::uint64_t parsedWidth = 0;
    std::uint64_t parsedHeight = 0;
    auto [widthEnd, widthFailure] =
        std::from_chars(widthText.data(), widthText.data() + widthText.size(), parsedWidth);
    auto [heightEnd, heightFailure] =
        std::from_chars(heightText.data(), heightText.data() + heightText.size(), parsedHeight);
    bool tooLarge = widthFailure == std::errc::result_out_of_range ||
                    heightFailure == std::errc::result_out_of_range ||
                    parsedWidth > static_cast<std::uint64_t>(kMaxPicturePixels) ||
                    parsedHeight > static_cast<std::uint64_t>(kMaxPicturePixels);
    if (!tooLarge && (parsedWidth == 0 || parsedHeight == 0)) {
        error = "width and height must be at least 1, got '" + std::string(text) + "'";
        return false;
    }
    if (tooLarge || !IsAcceptedSize(static_cast<std::int64_t>(parsedWidth),
                                    static_cast<std::int64_t>(parsedHeight))) {
        error = "size '" + std::string(text) + "' is larger than the " +
                std::to_string(kMaxPicturePixels) + " pixels pelk accepts";
        return false;
    }
    width = static_cast<int>(parsedWidth);
    height = static_cast<int>(parsedHeight);
    error.clear();
    return true;
}

bool ParseOptions(const std::vector<std::string>& arguments, Options& options,
                  std::string& error) {
    Options parsed;
    SetDefaultConfig(parsed.config);
    std::optional<std::string> configLine;
    std::optional<std::string> presetName;
    std::optional<std::int32_t> singleValues[kConfigFieldCount];
    std::optional<std::string> rawSize;
    std::optional<std::string> threadCount;
    bool analyse = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    bool join = false;
    std::optional<std::string> audioFrom;
    bool settingsGiven = false;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (optionsEnded || argument == "-" || argument.rfind('-', 0) != 0) {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-n") {
            parsed.noOverwrite = true;
            continue;
        }
        if (argument == "-h") {
            options = Options{};
            options.mode = RunMode::Help;
            return true;
        }
        if (argument.rfind("--", 0) != 0) {
            error = "unknown option '" + argument + "'";
            return false;
        }

        std::string name = argument.substr(2);
        std::optional<std::string> inlineValue;
        if (std::size_t equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }

        if (name == "help" || name == "version") {
            if (inlineValue) {
                error = "option --" + name + " takes no value";
                return false;
            }
            options = Options{};
            options.mode = name == "help" ? RunMode::Help : RunMode::Version;
            return true;
        }
        if (name == "quiet" || name == "no-overwrite") {
            if (inlineValue) {
                error = "option --" + name + " takes no value";
                return false;
            }
            (name == "quiet" ? parsed.quiet : parsed.noOverwrite) = true;
            continue;
        }
        if (name == "analyse") {
            if (inlineValue) {
                error = "option --analyse takes no value";
                return false;
            }
            analyse = true;
            continue;
        }
        if (name == "preset") {
            std::string value;
            if (!TakeValue(arguments, index, inlineValue, name, value, error)) return false;
            presetName = value;
            continue;
        }
        if (name == "lossless") {
            if (inlineValue) {
                error = "option --lossless takes no value";
                return false;
            }
            parsed.lossless = true;
            parsed.videoOptionsGiven = true;
            continue;
        }
        if (name == "stream" || name == "frames" || name == "start" || name == "duration" ||
            name == "codec" || name == "codec-option") {
            std::string value;
            if (!TakeValue(arguments, index, inlineValue, name, value, error)) return false;
            if (!ParseVideoOption(name, value, parsed, error)) return false;
            continue;
        }
        if (name == "join") {
            if (inlineValue) {
                error = "option --join takes no value";
                return false;
            }
            join = true;
            continue;
        }
        if (name == "audio-from") {
            std::string value;
            if (!TakeValue(arguments, index, inlineValue, name, value, error)) return false;
            audioFrom = value;
            continue;
        }
        if (name == "config" || name == "raw" || name == "threads") {
            std::string value;
            if (!TakeValue(arguments, index, inlineValue, name, value, error)) return false;
            (name == "config" ? configLine : name == "raw" ? rawSize : threadCount) = value;
            continue;
        }

        int setting = FindSettingByOption(name.c_str());
        if (setting < 0) {
            error = "unknown option '--" + name + "'";
            return false;
        }
        std::string valueText = "1"; // a switch given alone turns on
        if (settingTable[setting].kind == SettingKind::Number || inlineValue) {
            if (!TakeValue(arguments, index, inlineValue, name, valueText, error)) return false;
        }
        std::int32_t value = 0;
        if (!ParseInt32(valueText, value)) {
            error = "option --" + name + ": '" + valueText +
                    "' is not a whole number from -2147483648 to 2147483647";
            return false;
        }
        singleValues[setting] = value;
        settingsGiven = true;
    }
    settingsGiven = settingsGiven || configLine || presetName;
    // A duration counts from the start, whichever came first.
    if (parsed.range.end >= 0) parsed.range.end += parsed.range.start;

    if (audioFrom && !join) {
        error = "--audio-from names the input of --join";
        return false;
    }
    if (join) {
        if (rawSize || parsed.videoOptionsGiven || settingsGiven || analyse) {
            error = "--join copies the parts' video as it is; the settings, --raw and the video "
                    "options are for making the parts";
            return false;
        }
        if (!audioFrom) {
            error = "--join needs --audio-from IN, the video the parts were cut from";
            return false;
        }
        if (files.size() < 2) {
            error = "--join expected PART... and OUT";
            return false;
        }
        parsed.outputPath = files.back();
        files.pop_back();
        parsed.partPaths = files;
        parsed.inputPath = *audioFrom;
        parsed.mode = RunMode::Join;
        if (threadCount && !ParseThreadCount(*threadCount, parsed.threads, error)) {
            error = "--threads: " + error;
            return false;
        }
        options = parsed;
        return true;
    }

    if (configLine && presetName) {
        error = "--config and --preset both give all eight settings; give one of them";
        return false;
    }
    if (analyse && (configLine || presetName)) {
        error = "--analyse chooses the settings itself; it takes no --config or --preset";
        return false;
    }
    if (configLine && !ParseScriptLine(*configLine, parsed.config, error)) {
        error = "--config: " + error;
        return false;
    }
    if (presetName) {
        const PresetChoice choice = LookUpPreset(presetName->c_str());
        if (!choice.known) {
            error = "--preset: unknown preset '" + *presetName + "'; the presets are " +
                    PresetNamesWithAuto();
            return false;
        }
        parsed.autoPreset = choice.measures;
        if (!choice.measures) parsed.config = choice.config;
    }
    parsed.autoPreset = parsed.autoPreset || analyse;
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (!singleValues[i]) continue;
        ConfigField(parsed.config, i) = *singleValues[i];
        parsed.singleSettings.emplace_back(i, *singleValues[i]);
    }
    if (threadCount && !ParseThreadCount(*threadCount, parsed.threads, error)) {
        error = "--threads: " + error;
        return false;
    }

    if (parsed.lossless && !parsed.codec.empty()) {
        error = "--lossless and --codec both choose the encoder; give one of them";
        return false;
    }

    if (analyse) {
        if (rawSize) {
            error = "--analyse measures a picture or a video file, not --raw frames";
            return false;
        }
        if (parsed.videoOptionsGiven &&
            (parsed.frames >= 0 || !parsed.codec.empty() || !parsed.codecOptions.empty() ||
             parsed.lossless || !parsed.range.Whole())) {
            error = "--analyse writes nothing; of the video options it takes only --stream";
            return false;
        }
        if (parsed.noOverwrite) {
            error = "--analyse writes nothing; -n is for filtering";
            return false;
        }
        if (files.size() != 1) {
            error = files.empty() ? "--analyse expects IN"
                                  : "--analyse expects only IN, got " +
                                        std::to_string(files.size()) + " file names";
            return false;
        }
        parsed.inputPath = files[0];
        parsed.mode = RunMode::Analyse;
        options = parsed;
        return true;
    }

    if (rawSize) {
        if (parsed.autoPreset) {
            error = "--preset auto measures a picture or a video file; for --raw frames, run "
                    "pelk --analyse on a picture or clip of them and pass its line to --config";
            return false;
        }
        if (parsed.videoOptionsGiven) {
            error = "--stream, --frames, --start, --duration, --codec, --codec-option and "
                    "--lossless are for video files, not --raw";
            return false;
        }
        if (!files.empty()) {
            error = "--raw reads standard input and writes standard output; unexpected '" +
                    files.front() + "'";
            return false;
        }
        if (parsed.noOverwrite) {
            error = "--no-overwrite is for OUT files; --raw writes standard output";
            return false;
        }
        if (!ParseFrameSize(*rawSize, parsed.rawWidth, parsed.rawHeight, error)) {
            error = "--raw: " + error;
            return false;
        }
        parsed.mode = RunMode::Raw;
    } else {
        if (files.size() != 2) {
            error = files.empty() ? "expected IN and OUT"
                                  : "expected IN and OUT, got " +
                                        std::to_string(files.size()) + " file name" +
                                        (files.size() == 1 ? "" : "s");
            return false;
        }
        parsed.inputPath = files[0];
        parsed.outputPath = files[1];
        parsed.mode = RunMode::Picture;
    }
    options = parsed;
    return true;
}

std::string HelpText() {
    std::string out =
        "Usage: pelk [options] IN OUT\n"
        "       pelk [options] IN.png OUT.png\n"
        "       pelk [options] --start TIME --duration TIME IN PART.mkv\n"
        "       pelk --join PART.mkv... --audio-from IN OUT\n"
        "       pelk [options] --raw WIDTHxHEIGHT < IN.bgr0 > OUT.bgr0\n"
        "       pelk --analyse [--stream N] IN\n"
        "       pelk --help | --version\n\n";
    AppendParagraph(out,
                    "Reduces noise, grain and small defects with the Pelk filter's adaptive "
                    "average/median scheme, the same filter as the VirtualDub module.");
    AppendParagraph(
        out,
        "Video mode, for any IN that is not a PNG file: reads a video file through FFmpeg "
        "(any container and codec it knows), filters its first video stream (or --stream "
        "N) on all threads, and writes OUT in the container its name says, in the input's "
        "codec family at high quality (H.264 as libx264 CRF 16, HEVC as libx265 CRF 18, "
        "VP9 as libvpx-vp9 CRF 20, FFV1 as FFV1, ProRes as prores_ks at the same "
        "profile, anything else as libx264 CRF 16), in the input's chroma subsampling and "
        "bit depth where the encoder takes them. Colour is converted with the stream's own "
        "matrix, range and chroma siting (untagged SD as BT.601, HD as BT.709); time "
        "stamps, frame rate, aspect ratio, colour tags and rotation are kept. Sound, "
        "subtitle and attachment streams and chapters are copied unchanged; a stream the "
        "output container cannot hold stops pelk before it writes anything. OUT is written "
        "under a temporary name beside it (.OUT.pelk-tmp-...) and renamed when complete, so "
        "an OUT that exists is always complete; Ctrl-C or SIGTERM removes the temporary "
        "file, and one a killed run left is removed by the next run on the same OUT. OUT "
        "must not be IN. A damaged input is cleaned as far as it "
        "decodes, with a warning naming the time of the damage and exit status 1.");
    AppendParagraph(
        out,
        "Picture mode reads an 8-bit RGB or RGBA PNG. Other PNG kinds (palette, grey, "
        "16-bit, interlaced) are converted to 8-bit RGB first, with an alpha channel when "
        "the file has any transparency. OUT.png is 8-bit RGB, or RGBA with the alpha "
        "carried over unchanged; colour profiles and other chunks are not copied. It is "
        "written under a temporary name beside OUT.png and renamed only when complete, so "
        "on failure an existing OUT.png is left untouched. IN.png and OUT.png may be the "
        "same file.");
    AppendParagraph(
        out,
        "Raw mode reads frames of WIDTH x HEIGHT pixels from standard input, 4 bytes per "
        "pixel in the order blue, green, red, unused (ffmpeg's bgr0), top row first, and "
        "writes each filtered frame to standard output in the same layout with the unused "
        "byte 0, until the input ends. Input that ends inside a frame is an error naming "
        "that frame, counted from 1, once all complete frames have been written.");

    out += "Settings (defaults are the filter's; single options override --config\n"
           "or --preset whatever their order):\n";
    AppendOptionHelp(out, "--config LINE",
                     "All eight settings from the filter's script line as a saved "
                     "VirtualDub script holds it, e.g. \"Config(7, 4, 255, 20, 127, 0, 0, "
                     "0)\", in the order detection, smoothing, range, threshold, amount, "
                     "debug, bypass, allow-larger.");
    std::string presets;
    for (const Preset& preset : presetTable) {
        presets += std::string(presets.empty() ? "" : "; ") + preset.name + " (" + preset.damage +
                   ")";
    }
    AppendOptionHelp(out, "--preset NAME",
                     "All eight settings from a starting point of the help file Pelk.txt: " +
                         presets + "; or auto, which measures the noise of IN (of a picture, "
                         "or of frames spread over a video, one setting for the whole clip), "
                         "chooses the settings that fit it, keeps the picture as it is where "
                         "it finds none, and prints the estimate and its Config line on "
                         "standard error unless --quiet.");
    AppendOptionHelp(out, "--analyse",
                     "Measures the noise of IN as --preset auto does and prints the estimate "
                     "and the Config line it would use on standard output, for --config or a "
                     "VirtualDub script; filters nothing.");
    for (const SettingInfo& setting : settingTable) {
        bool isSwitch = setting.kind == SettingKind::Switch;
        std::string synopsis = std::string("--") + setting.option + (isSwitch ? "[=N]" : " N");
        std::string help = setting.help;
        if (!help.empty() && help.back() == '.') help.pop_back();
        AppendOptionHelp(out, synopsis, help + " (" + RangeText(setting) + ").");
    }
    out += '\n';
    AppendParagraph(
        out,
        "A switch given alone turns on; --debug=0 turns it off, and any nonzero value "
        "counts as on. Every value is a whole number that fits 32 bits, as a script may "
        "store; the filter uses a value outside a setting's range as the nearest end of "
        "the range, and pelk warns about it on standard error.");
    out += "Raw mode:\n";
    AppendOptionHelp(out, "--raw WIDTHxHEIGHT",
                     "Raw mode with frames of this size, 1x1 and up to " +
                         std::to_string(kMaxPicturePixels) + " pixels in all.");
    out += '\n';
    out += "Video options:\n";
    AppendOptionHelp(out, "--stream N",
                     "Filters stream N of IN (numbered from 0 as ffprobe lists them) instead "
                     "of the first video stream.");
    AppendOptionHelp(out, "--frames N",
                     "Filters and writes only the first N frames, for a quick try; the "
                     "sound and the other streams end with them.");
    AppendOptionHelp(out, "--start TIME",
                     "Filters only the frames from TIME on (seconds such as 600 or 12.5, or "
                     "[HH:]MM:SS[.FRACTION]), counted from the start of the file: reading "
                     "begins at the key frame before TIME and the frames before it are decoded "
                     "and dropped, so the frames are those of a run over the whole file. OUT "
                     "then holds the video alone, tagged as a part for --join; write it as "
                     ".mkv.");
    AppendOptionHelp(out, "--duration TIME",
                     "Filters only the frames before --start plus TIME. A part holds the frames "
                     "whose time t is start <= t < start + duration, so parts of which each "
                     "starts where the one before ends hold every frame once.");
    AppendOptionHelp(out, "--codec NAME",
                     "Encodes with the FFmpeg encoder NAME (ffmpeg -encoders lists them).");
    AppendOptionHelp(out, "--codec-option KEY=VALUE",
                     "Passes an option to the encoder, after pelk's own; may be repeated, "
                     "e.g. --codec-option crf=20 --codec-option preset=slow.");
    AppendOptionHelp(out, "--lossless",
                     "Encodes with FFV1, lossless; in RGB when IN is RGB, which gives exactly "
                     "the frames --raw gives.");
    out += '\n';
    out += "Joining parts:\n";
    AppendOptionHelp(out, "--join",
                     "Joins the parts named before OUT, made with --start and --duration in "
                     "any number of runs or machines with the same options, into OUT: their "
                     "video unchanged, in order, with sound, subtitles, attachments and "
                     "chapters copied from IN. Parts that leave a gap, overlap, come out of "
                     "order, are coded unlike each other or were cut from another file are "
                     "refused with a message naming them, and OUT is not written.");
    AppendOptionHelp(out, "--audio-from IN",
                     "The file the parts were cut from; needed with --join.");
    out += '\n';
    out += "Other options:\n";
    AppendOptionHelp(out, "--threads N",
                     "Filters each picture or frame on N threads, 1 to " +
                         std::to_string(kMaxThreads) +
                         " (default: PELK_THREADS, a number or \"auto\", else one per "
                         "processor core, at most " + std::to_string(kMaxAutoThreads) +
                         "; here " + std::to_string(DefaultThreadCount()) +
                         "). The result is the same for every N.");
    AppendOptionHelp(out, "--quiet",
                     "Shows no progress line. Warnings and errors are still shown.");
    AppendOptionHelp(out, "-n, --no-overwrite",
                     "Leaves an OUT that exists as it is: pelk says so in one line and exits "
                     "with status 0 without reading IN, so that a stopped batch can be run "
                     "again and does only what is left.");
    AppendOptionHelp(out, "-h, --help", "Shows this text.");
    AppendOptionHelp(out, "--version", "Shows the version.");
    AppendOptionHelp(out, "--", "Ends the options; later arguments are file names.");
    out += '\n';
    AppendParagraph(
        out,
        "In video and raw mode, while standard error is a terminal, pelk keeps a progress "
        "line there (frames done, of how many when the container tells, frames per second "
        "and the time left, refreshed four times a second once the run has lasted half a "
        "second) and ends it when the stream ends. It shows none with "
        "--quiet, none when standard error is a file or pipe, and none for pictures. "
        "Otherwise standard error carries only warnings and errors.");
    AppendParagraph(out,
                    "Exit status: 0 on success or when -n found OUT there already; 1 when a "
                    "file or stream cannot be read, decoded or written or memory runs out "
                    "(also when a damaged video was cleaned only as far as it decodes), which "
                    "running again will not mend; 2 for a bad command line; 130, 143 or 129 "
                    "when stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP, after which running "
                    "again does the work. Errors are one line on standard error starting "
                    "with \"pelk: \".");
    out += "Examples:\n"
           "  pelk capture.mkv clean.mkv\n"
           "  pelk --frames 100 --preset grain film.mp4 try.mp4\n"
           "  pelk --lossless film.mkv master.mkv\n"
           "  pelk -n --start 600 --duration 600 film.mkv part-2.mkv\n"
           "  pelk --join part-1.mkv part-2.mkv part-3.mkv --audio-from film.mkv clean.mkv\n"
           "  pelk photo.png clean.png\n"
           "  pelk --detection 9 --smoothing 6 --threshold 30 scan.png scan-clean.png\n"
           "  pelk --debug photo.png decisions.png\n"
           "  pelk --config \"Config(7, 4, 255, 20, 127, 0, 0, 0)\" in.png out.png\n"
           "  pelk --preset grain --range 40 film.png film-clean.png\n"
           "  pelk --preset auto capture.mkv clean.mkv\n"
           "  pelk --analyse capture.mkv\n"
           "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgr0 - |\n"
           "    pelk --raw 1920x1080 |\n"
           "    ffmpeg -f rawvideo -pix_fmt bgr0 -s 1920x1080 -r 25 -i - out.mp4\n";
    return out;
}
