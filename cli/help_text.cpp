/*
 * Builds the whole help text as one string. HelpText strings together a usage block, paragraphs of
 * prose, the options under their section headings and a block of examples. The options come from
 * OptionTable, so a row added there under a listed section shows up without a change here. Prose
 * and option descriptions pass through AppendWrapped, which breaks the lines; usage lines,
 * headings and examples are appended as they stand and have to be broken by hand.
 */
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "cli/options.h"

namespace {

// The longest line AppendWrapped makes by joining words; a single longer word may exceed it. Sizes
// are counted in bytes, so a character of several bytes would make a line wrap early.
constexpr std::size_t kHelpWidth = 79;
// Where descriptions start, counted from 0: the synopsis and its padding take columns 0 to 21.
constexpr std::size_t kHelpColumn = 22;

// Appends `text` as words wrapped to kHelpWidth, every line indented by
// `indent` columns except the first, which continues at `column`.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
    // A first line already written past the indent counts as holding a word, so the next word gets
    // a space before it; at column == indent, as both callers here pass, it gets none.
    bool lineHasWord = column > indent;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t space = text.find(' ', position);
        // The last word has no space after it and runs to the end of the text; position then
        // becomes size + 1, which ends the loop.
        if (space == std::string_view::npos) space = text.size();
        std::string_view word = text.substr(position, space - position);
        position = space + 1;
        // Two spaces in a row, or one at the start, give an empty word; skipping it makes a run of
        // spaces come out as one.
        if (word.empty()) continue;
        std::size_t needed = word.size() + (lineHasWord ? 1 : 0);
        // The space counts too: at column 74 a word of 4 letters needs 5 and ends the line at 79,
        // while at column 75 it would reach 80 and wraps. The first word of a line is not wrapped,
        // so an overlong one is written whole and leaves no empty line before it.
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

// AppendWrapped ends the last line; the second newline leaves a blank line before whatever
// follows.
void AppendParagraph(std::string& out, std::string_view text) {
    AppendWrapped(out, text, 0, 0);
    out += '\n';
}

// How the option is written: "-n, --no-overwrite", "--raw WIDTHxHEIGHT", "--debug[=N]".
std::string Synopsis(const OptionRow& row) {
    std::string text;
    // A shortName of 0 means the option has none. The std::string comes first because adding a
    // char to a literal would move the pointer instead of joining text.
    if (row.shortName != 0) text = std::string("-") + row.shortName + ", ";
    text += "--" + row.name;
    switch (row.value) {
    case ValueKind::None:
        break;
    case ValueKind::Required:
        text += " " + row.valueName;
        break;
    case ValueKind::Optional:
        text += "[=" + row.valueName + "]";
        break;
    }
    return text;
}

// "  --name VALUE" padded to the help column, then the wrapped description.
void AppendOptionHelp(std::string& out, const OptionRow& row) {
    std::string line = "  " + Synopsis(row);
    // At least one space must part the synopsis from the description: "--raw WIDTHxHEIGHT" makes a
    // line of 20 and is padded to 22, a line of 21 still fits, and one of 22 stands on its own.
    if (line.size() + 1 > kHelpColumn) {
        out += line + '\n';
        line.clear();
    }
    // After a long synopsis the cleared line becomes 22 spaces, so the description starts at the
    // same column either way.
    line.resize(kHelpColumn, ' ');
    out += line;
    AppendWrapped(out, row.help, kHelpColumn, kHelpColumn);
}

struct SectionText {
    OptionSection section;
    const char* heading; // as it stands, wrapped by hand
    const char* note;    // a paragraph after the options, or nullptr
};

// The order here is the order of the sections in the help. An option whose section has no entry
// here is not printed.
const SectionText kSections[] = {
    {OptionSection::Settings,
     "Settings (defaults are the filter's; single options override --config\n"
     "or --preset whatever their order):\n",
     "A switch given alone turns on; --debug=0 turns it off, and any nonzero value counts as "
     "on. Every value is a whole number that fits 32 bits, as a script may store; the filter "
     "uses a value outside a setting's range as the nearest end of the range, and pelk warns "
     "about it on standard error."},
    {OptionSection::Raw, "Raw mode:\n", nullptr},
    {OptionSection::Video, "Video options:\n", nullptr},
    {OptionSection::Join, "Joining parts:\n", nullptr},
    {OptionSection::Other, "Other options:\n", nullptr},
};

} // namespace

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

    // Fetched once, as each section goes through the whole table; within a section the rows keep
    // the table's order.
    const std::vector<OptionRow> table = OptionTable();
    for (const SectionText& section : kSections) {
        out += section.heading;
        for (const OptionRow& row : table) {
            if (row.section == section.section) AppendOptionHelp(out, row);
        }
        out += '\n';
        // The newline above closes the option list, so a note stands as a paragraph of its own.
        if (section.note != nullptr) AppendParagraph(out, section.note);
    }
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
    // Not wrapped: AppendWrapped would fold the leading spaces and take a newline for part of a
    // word.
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
