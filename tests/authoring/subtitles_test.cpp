// Subtitles from and for video editors: SubRip and WebVTT read into a scene's SUBTITLES and
// written back, every other byte of script.xml kept, in the file's own encoding.
#include "authoring/subtitles.h"
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using authoring::RunSubtitles;
using authoring::ToolOutcome;

// Reads in binary so that carriage returns, zero bytes and byte order marks compare exactly. A
// file that cannot be opened gives an empty string, so a missing script or backup shows up as a
// mismatch in the caller's comparison.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before the tool under test opens the file.
void spill(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A script whose scene "1:film" has subtitles, surrounded by what an edit must not disturb: a
// comment naming SUBTITLES, references, a same-named scene in another chapter, odd spacing.
const std::string script_head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<!-- <SUBTITLES> in a comment is no element -->\n"
                                "<GAME>\n"
                                "  <CHAPTER no=\"0\">\n"
                                "    <SCENE name=\"film\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE>\n"
                                "      <SUBTITLES><SUBTITLE start=\"1\" end=\"2\">other chapter</SUBTITLE></SUBTITLES>\n"
                                "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>film</NEXTSCENE></DEFAULT></NEXT>\n"
                                "    </SCENE>\n"
                                "  </CHAPTER>\n"
                                "  <CHAPTER   no='1'>\n"
                                "    <SCENE name=\"film\">\n"
                                "      <TYPE>video</TYPE>\n"
                                "      <SOURCE>films\\b &amp; c.mp4</SOURCE>\n"
                                "      ";
// The part an import may replace. It starts at the tag itself, since the indentation before it
// belongs to script_head and the line break after it to script_tail; the round trip compares those
// two byte for byte.
const std::string old_subtitles = "<SUBTITLES>\n"
                                  "        <SUBTITLE start=\"10000\" end=\"20000\">old &lt;one&gt;</SUBTITLE>\n"
                                  "      </SUBTITLES>";
// What follows the subtitles must survive an import unchanged. The scene "talk" is a dialogue,
// which the refusal cases use as a scene that exists but cannot take subtitles.
const std::string script_tail = "\n"
                                "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>talk</NEXTSCENE></DEFAULT></NEXT>\n"
                                "    </SCENE>\n"
                                "    <SCENE name=\"talk\"><TYPE>dialogue</TYPE><SOURCE>c.mp4</SOURCE>\n"
                                "      <OPTIONS><OPTION text=\"&quot;Hi&quot;\"/></OPTIONS></SCENE>\n"
                                "  </CHAPTER>\n"
                                "</GAME>\n";

// Gives each test a fresh folder for script.xml, its backup and the subtitle files, and calls the
// tool in-process, so that status, output and messages come back as one ToolOutcome.
class Subtitles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array, not a pointer to a literal: mkdtemp overwrites the six X's in
        // place with the name it made.
        char name[] = "subtitles-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        // The name is relative to the working directory; made absolute, it stays good for the
        // paths handed to the tool and for the removal in TearDown.
        folder = fs::absolute(name);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Adds the story folder as the last argument, so callers list only the command, its file and
    // its options.
    ToolOutcome run(std::vector<std::string> arguments)
    {
        arguments.push_back(folder.string());
        return RunSubtitles(arguments);
    }
    // Writes the subtitle file into the test's folder first, then imports it from there. The
    // caller picks the extension, which should match the content's format. On success script.xml
    // has changed, so later calls in the same test work on the result.
    ToolOutcome import(const std::string& file_name, const std::string& content, const std::string& scene = "1:film")
    {
        spill(folder / file_name, content);
        return run({"import", (folder / file_name).string(), "--scene", scene});
    }

    fs::path folder;
};

struct RoundTrip {
    const char* name;
    const char* file;     // .srt or .vtt
    // The whole subtitle file as bytes, with the line ends, byte order mark and blank lines the
    // case is about.
    std::string input;
    std::string exported; // what export writes; empty: the input itself
    // Parts of messages, not whole ones. An empty list is stricter than it looks: the import must
    // then print nothing at all.
    std::vector<std::string> warnings; // each named on stderr
};

// Subtitles is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RoundTrips : public Subtitles, public ::testing::WithParamInterface<RoundTrip> {};

// Imports the file, exports the scene, then imports that export again. The first step shows what
// is lost and reported, the second what the script now holds, and the third that the tool's own
// output is a fixed point.
TEST_P(RoundTrips, KeepEveryTimeAndTextAndEveryOtherByte)
{
    const RoundTrip& c = GetParam();
    const std::string old_script = script_head + old_subtitles + script_tail;
    spill(folder / "script.xml", old_script);

    const ToolOutcome in = import(c.file, c.input);
    ASSERT_EQ(in.status, 0) << in.err;
    // Whatever a format's extras lose is a warning only: the status above is still 0.
    for (const std::string& warning : c.warnings) {
        EXPECT_NE(in.err.find(warning), std::string::npos) << "not named: " << warning << "\nin:\n" << in.err;
    }
    if (c.warnings.empty()) {
        EXPECT_EQ(in.err, "");
    }
    const std::string script = slurp(folder / "script.xml");
    // Together these two show that nothing outside the SUBTITLES element moved, including the
    // other chapter's scene "film", the comment that names SUBTITLES and the odd spacing in the
    // CHAPTER tag.
    ASSERT_TRUE(script.starts_with(script_head));
    ASSERT_TRUE(script.ends_with(script_tail));
    // The backup holds the script from before the import. It is compared here, before the second
    // import below runs on the changed script.
    EXPECT_EQ(slurp(folder / "script.xml.bak"), old_script);
    CMarkup document;
    EXPECT_TRUE(document.SetDoc(script));

    const std::string format = std::string(c.file).ends_with(".vtt") ? "vtt" : "srt";
    const ToolOutcome out = run({"export", "--scene", "1:film", "--format", format});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err, "");
    // With no expected export given, the input must come back byte for byte, so such a case has to
    // be written in the exporter's own form: numbered from 1 for SubRip, hours in every time, a
    // blank line after each cue.
    EXPECT_EQ(out.out, c.exported.empty() ? c.input : c.exported);

    // Written back into the script, the file changes nothing more.
    const ToolOutcome again = import(std::string("again.") + format, out.out);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(slurp(folder / "script.xml"), script);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTrips,
    ::testing::Values(
        RoundTrip{"srt_lines_and_entities", "a.srt",
                  "1\n00:00:01,000 --> 00:00:02,500\nFish & chips <3 \"now\"\n\n"
                  "2\n00:00:03,000 --> 00:00:05,001\nTwo lines,\nas the editor split them\n\n",
                  "", {}},
        RoundTrip{"srt_unicode_hours_overlap_crlf_no_numbers", "b.srt",
                  "\xEF\xBB\xBF" "01:02:03,004 --> 12:00:00,999\r\nKöln, 東京, Москва 🎬\r\n\r\n"
                  "01:02:03,500 --> 01:02:04,000\r\noverlapping, later wins\r\n",
                  "1\n01:02:03,004 --> 12:00:00,999\nKöln, 東京, Москва 🎬\n\n"
                  "2\n01:02:03,500 --> 01:02:04,000\noverlapping, later wins\n\n",
                  {}},
        RoundTrip{"srt_tags_and_position", "c.srt",
                  "1\n00:00:00,000 --> 00:00:01,000 X1:10 X2:20 Y1:5 Y2:6\n{\\an8}<i>so</i> <font color=\"red\">red</font>\n\n",
                  "1\n00:00:00,000 --> 00:00:01,000\nso red\n\n",
                  {":2: \"X1:10\" after the times not kept", ":2: \"Y2:6\"", ":2: formatting dropped, text kept: {\\an8} <i> </i> <font color=\"red\"> </font>"}},
        RoundTrip{"vtt_entities_unicode", "d.vtt",
                  "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA &amp; B &lt;tag&gt; é\n\n"
                  "10:00:00.001 --> 10:00:00.002\nline one\nline two\n\n",
                  "", {}},
        RoundTrip{"vtt_short_times_ids_settings_blocks", "e.vtt",
                  "WEBVTT - a title\nKind: captions\n\nSTYLE\n::cue { color: red }\n\nNOTE a remark\n\n"
                  "intro\n00:01.000 --> 00:02.000 align:start line:0 position:10%\n<v Anna>Hello</v> <c.loud>there</c>\n\n"
                  "2\n01:00.000 --> 01:01.250\nplain\n\n",
                  "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello there\n\n00:01:00.000 --> 00:01:01.250\nplain\n\n",
                  {":4: STYLE block skipped", ":7: NOTE block skipped", ":9: cue identifier \"intro\" not kept",
                   ":10: cue setting \"align:start\" not kept", ":10: cue setting \"line:0\"", ":10: cue setting \"position:10%\"",
                   ":10: formatting dropped, text kept: <v Anna> </v> <c.loud> </c>"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Subtitles, AnEmptyFileLeavesAnEmptyListAndAMissingListIsPutAfterTheSource)
{
    // Cuts the line break and six spaces that end script_head, seven characters, since script_tail
    // begins with the same ones. The SOURCE line is then followed directly by NEXT, with no
    // SUBTITLES between.
    const std::string without = script_head.substr(0, script_head.size() - 7) + script_tail;
    spill(folder / "script.xml", without);
    // A file with no cues is valid input and still creates the element. The new element takes a
    // line of its own, indented like its neighbours.
    ASSERT_EQ(import("none.srt", "").status, 0);
    const std::string script = slurp(folder / "script.xml");
    EXPECT_NE(script.find("<SOURCE>films\\b &amp; c.mp4</SOURCE>\n      <SUBTITLES></SUBTITLES>\n      <NEXT>"),
              std::string::npos)
        << script;

    // Where the engine looks: the scene's SUBTITLES after its SOURCE, then each SUBTITLE.
    ASSERT_EQ(import("one.vtt", "WEBVTT\n\n00:05.000 --> 00:07.000\n<b>5 & 7</b>\n").status, 0);
    CMarkup document;
    ASSERT_TRUE(document.SetDoc(slurp(folder / "script.xml")));
    ASSERT_TRUE(document.FindElem(L"GAME") && document.EnterElem());
    // FindElem moves on from the current element, so the second call reaches the second chapter,
    // the one with no='1'.
    ASSERT_TRUE(document.FindElem(L"CHAPTER") && document.FindElem(L"CHAPTER") && document.EnterElem());
    ASSERT_TRUE(document.FindElem(L"SCENE") && document.EnterElem());
    // The order matters: each search goes forward only, so SUBTITLES placed before SOURCE would
    // not be found here.
    ASSERT_TRUE(document.FindElem(L"TYPE") && document.FindElem(L"SOURCE") && document.FindElem(L"SUBTITLES"));
    ASSERT_TRUE(document.EnterElem() && document.FindElem(L"SUBTITLE"));
    // Times in the script count 10,000,000 to the second: 00:05.000 is 5 seconds, hence 50000000.
    EXPECT_EQ(document.ElemAttrib(L"start"), L"50000000");
    EXPECT_EQ(document.ElemAttrib(L"end"), L"70000000");
    // The bold tags are dropped and the bare ampersand is kept as text; the parser gives it back
    // unescaped.
    EXPECT_EQ(document.ElemText(), L"5 & 7");
    // Exactly one entry: the import fills the empty list left by the first one.
    EXPECT_FALSE(document.FindElem(L"SUBTITLE"));
}

TEST_F(Subtitles, TheFilesEncodingIsKeptAndACharacterItLacksIsRefused)
{
    // In windows-1252 the byte E9 is é, so the chapter is "été" and the source "café.mp4". These
    // bytes are not valid UTF-8, so the file has to be read by its declared encoding.
    const std::string latin = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<GAME><CHAPTER no=\"\xE9t\xE9\">"
                              "<SCENE name=\"s\"><TYPE>finish</TYPE><SOURCE>caf\xE9.mp4</SOURCE>"
                              "<SUBTITLES></SUBTITLES></SCENE></CHAPTER></GAME>\n";
    spill(folder / "script.xml", latin);
    // The subtitle text and the scene argument are UTF-8, while the chapter's name in the script
    // is single bytes, so finding "été" needs a conversion.
    const ToolOutcome in = import("fr.srt", "1\n00:00:01,000 --> 00:00:02,000\nDéjà vu – €5\n", "été:s");
    ASSERT_EQ(in.status, 0) << in.err;
    const std::string script = slurp(folder / "script.xml");
    // The dash becomes 96 and the euro sign 80. The literal is split after \x80 because the 5
    // would otherwise join the escape.
    EXPECT_NE(script.find("D\xE9j\xE0 vu \x96 \x80" "5</SUBTITLE>"), std::string::npos) << script;
    EXPECT_TRUE(script.ends_with("</SUBTITLES></SCENE></CHAPTER></GAME>\n"));
    EXPECT_EQ(slurp(folder / "script.xml.bak"), latin);
    const ToolOutcome out = run({"export", "--scene", "été:s", "--format", "srt"});
    EXPECT_EQ(out.out, "1\n00:00:01,000 --> 00:00:02,000\nDéjà vu – €5\n\n");

    // The encoding has no byte for this character, so the import is refused as a whole; the script
    // keeps the subtitles from the first import.
    const ToolOutcome refused = import("ja.srt", "1\n00:00:01,000 --> 00:00:02,000\n日本\n", "été:s");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("windows-1252, which has no \"日\""), std::string::npos) << refused.err;
    EXPECT_EQ(slurp(folder / "script.xml"), script);
}

TEST_F(Subtitles, AnEmptyElementIsReplacedAndAUtf16FileIsRead)
{
    spill(folder / "script.xml", "<GAME><CHAPTER no=\"1\"><SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE>"
                                 "<SUBTITLES/><NEXT/></SCENE></CHAPTER></GAME>");
    std::string srt = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero, which is UTF-16 with the low
    // byte first, as the mark FF FE announces.
    for (char c : std::string("1\r\n00:00:01,000 --> 00:00:02,000\r\nwide\r\n")) {
        srt += c;
        srt += '\0';
    }
    const ToolOutcome in = import("wide.srt", srt, "1:s");
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_NE(in.err.find("is not UTF-8: read as UTF-16LE"), std::string::npos) << in.err;
    // The self-closing tag turns into an opening and closing pair. The scene's line has no
    // indentation, so the entry gets two spaces and the closing tag none.
    EXPECT_EQ(slurp(folder / "script.xml"),
              "<GAME><CHAPTER no=\"1\"><SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE>"
              "<SUBTITLES>\n  <SUBTITLE start=\"10000000\" end=\"20000000\">wide</SUBTITLE>\n</SUBTITLES><NEXT/>"
              "</SCENE></CHAPTER></GAME>");
}

TEST_F(Subtitles, AUtf16ScriptStaysUtf16)
{
    const std::string text = "<GAME><CHAPTER no=\"1\"><SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE>"
                             "</SCENE></CHAPTER></GAME>";
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    spill(folder / "script.xml", bytes);
    ASSERT_EQ(import("a.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nΩ\n", "1:s").status, 0);
    const std::string script = slurp(folder / "script.xml");
    // Two bytes for the byte order mark, then two for each character up to the end of "</SOURCE>",
    // which is nine characters long. All of that must be unchanged.
    const std::size_t kept = 2 + 2 * (text.find("</SOURCE>") + 9);
    ASSERT_TRUE(script.starts_with(bytes.substr(0, kept)));
    // The length is given because the text holds zero bytes: two bytes for Ω, then five characters
    // of two bytes each, makes 12.
    EXPECT_NE(script.find(std::string("\xA9\x03<\0/\0S\0U\0B\0", 12)), std::string::npos); // Ω then </SUB
    EXPECT_EQ(run({"export", "--scene", "1:s", "--format", "vtt"}).out, "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nΩ\n\n");
}

// A millisecond is 10000 units. Start 5000 is half of one and goes up to 1 ms; end 15001 goes to 2
// ms; -3 becomes zero; 36000000000 is 3600 seconds, exactly one hour. The XML comment leaves no
// trace, while the CDATA section's <c> comes out as plain text.
TEST_F(Subtitles, ExportRoundsTimesNoFormatCanHoldAndSaysSo)
{
    spill(folder / "script.xml", "<GAME><CHAPTER no=\"1\"><SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE>"
                                 "<SUBTITLES><SUBTITLE start=\"5000\" end=\"15001\">a</SUBTITLE>"
                                 "<SUBTITLE start=\"-3\" end=\"36000000000\">b<!-- note --><![CDATA[<c>]]></SUBTITLE>"
                                 "</SUBTITLES></SCENE></CHAPTER></GAME>");
    const ToolOutcome out = run({"export", "--scene", "1:s", "--format", "srt"});
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "1\n00:00:00,001 --> 00:00:00,002\na\n\n2\n00:00:00,000 --> 01:00:00,000\nb<c>\n\n");
    EXPECT_NE(out.err.find("subtitle 1: start 5000 is not a whole millisecond: rounded to 10000"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("subtitle 1: end 15001 is not a whole millisecond: rounded to 20000"), std::string::npos);
    EXPECT_NE(out.err.find("subtitle 2: start -3 is before the film's start"), std::string::npos);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments; // the input file is "in.srt"
    std::string input;
    // In these cases 2 means that the arguments are incomplete or name no usable scene, and 1 that
    // the subtitle file's content cannot be taken.
    int status;
    const char* message;
};

class Refusals : public Subtitles, public ::testing::WithParamInterface<Refusal> {};

// A refusal has to come before the first write: the script is unchanged and there is not even a
// backup.
TEST_P(Refusals, LeaveTheScriptAsItWas)
{
    const Refusal& c = GetParam();
    const std::string script = script_head + old_subtitles + script_tail;
    spill(folder / "script.xml", script);
    spill(folder / "in.srt", c.input);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        // The cases are built before any test folder exists, so they name the input by a
        // placeholder that becomes its real path here.
        arguments.push_back(argument == "in.srt" ? (folder / "in.srt").string() : argument);
    }
    const ToolOutcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(slurp(folder / "script.xml"), script);
    EXPECT_FALSE(fs::exists(folder / "script.xml.bak"));
}

const std::string good_srt = "1\n00:00:01,000 --> 00:00:02,000\nfine\n";

// In "unreadable_times" the first cue is good and only the second is not, which shows that a file
// is taken whole or not at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"no_chapter", {"import", "in.srt", "--scene", "7:film"}, good_srt, 2, "no chapter \"7\""},
        Refusal{"no_scene", {"import", "in.srt", "--scene", "1:gone"}, good_srt, 2, "no scene \"gone\" in chapter \"1\""},
        Refusal{"not_a_video_scene", {"import", "in.srt", "--scene", "1:talk"}, good_srt, 2, "is no video scene"},
        Refusal{"export_no_scene", {"export", "--scene", "1:gone", "--format", "srt"}, "", 2, "no scene \"gone\""},
        Refusal{"no_scene_given", {"import", "in.srt"}, good_srt, 2, "--scene CHAPTER:SCENE"},
        Refusal{"no_format", {"export", "--scene", "1:film"}, "", 2, "--format srt"},
        Refusal{"unreadable_times", {"import", "in.srt", "--scene", "1:film"},
                good_srt + "\n2\n00:00:03.000 --> 00:00:04,000\nbad\n", 1, ":6: cannot read the times"},
        Refusal{"no_timing_line", {"import", "in.srt", "--scene", "1:film"}, "just words\n", 1,
                ":1: no \"START --> END\" line"},
        Refusal{"control_character", {"import", "in.srt", "--scene", "1:film"},
                "1\n00:00:01,000 --> 00:00:02,000\nbell\x07\n", 1, "U+0007 cannot stand in XML"}),
    [](const auto& test) { return std::string(test.param.name); });

// Covers both files an import writes: first script.xml itself is a link, then only its backup is.
// Each time the import fails with status 1 and the link's target keeps its content.
TEST_F(Subtitles, NothingIsWrittenThroughALink)
{
    const std::string script = script_head + old_subtitles + script_tail;
    spill(folder / "elsewhere.xml", script);
    fs::create_symlink(folder / "elsewhere.xml", folder / "script.xml");
    const ToolOutcome linked = import("in.srt", good_srt);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("is a symbolic link"), std::string::npos) << linked.err;
    EXPECT_EQ(slurp(folder / "elsewhere.xml"), script);

    // Removes the link, not its target. Without this, the next spill would write through the link
    // into elsewhere.xml and script.xml would still be a link.
    fs::remove(folder / "script.xml");
    spill(folder / "script.xml", script);
    spill(folder / "victim", "untouched");
    fs::create_symlink(folder / "victim", folder / "script.xml.bak");
    const ToolOutcome backup = import("in.srt", good_srt);
    EXPECT_EQ(backup.status, 1);
    EXPECT_NE(backup.err.find("script.xml.bak is a symbolic link"), std::string::npos) << backup.err;
    EXPECT_EQ(slurp(folder / "victim"), "untouched");
    // The script is unchanged too: when the backup cannot be written, the import does not go on
    // without one.
    EXPECT_EQ(slurp(folder / "script.xml"), script);
}

} // namespace
