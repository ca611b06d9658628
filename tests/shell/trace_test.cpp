// The timing trace: one whole JSON line per event, film frames carried by the present that
// shows them, whole lines from many threads at once, and nothing at all when it is off.
#include "platform/shell/trace.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using shell::TraceFrame;
using shell::TraceLog;
using testing_support::read_file;
using testing_support::ScratchFolder;

// Splits the whole file at newlines. A last line counts whether or not a newline ends it, and an
// empty file gives no lines. A blank line is kept as an empty string, so it adds to the line
// counts the tests check and fields_of turns it down.
std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Accepts an optional minus sign and then decimal digits only; a plus sign, a space or a decimal
// point fails.
bool is_integer(const std::string& text)
{
    // The index of the first digit: 1 for "-1024", 0 for "1536". The text must be longer than
    // that, so neither "" nor a lone "-" passes.
    std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The fields of one line as text, keyed by name: {"t":<integer>,"ev":"<name>" then
// ,"<key>":<integer> pairs}. Empty when the line is anything else.
std::map<std::string, std::string> fields_of(const std::string& line)
{
    std::map<std::string, std::string> fields;
    if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
        return {};
    }
    // Keeps the names in the order they were written, which the map loses because it sorts by key
    // ("ev" would come before "t").
    std::vector<std::string> names;
    std::istringstream pairs(line.substr(1, line.size() - 2));
    // Splits at every comma, even one inside quotes, so a name holding a comma falls apart into
    // pieces that are refused.
    for (std::string pair; std::getline(pairs, pair, ',');) {
        // Finds the closing quote of the name together with its colon. For "to":0 that is index 3,
        // so the name is the 2 characters from index 1 and the value starts at index 5.
        std::size_t colon = pair.find("\":");
        if (pair.size() < 4 || pair.front() != '"' || colon == std::string::npos) {
            return {};
        }
        std::string name = pair.substr(1, colon - 1);
        std::string value = pair.substr(colon + 2);
        // A repeated key is refused here because the map assignment below would silently keep only
        // the last value.
        if (name.find_first_of("\"\\") != std::string::npos || fields.count(name) != 0) {
            return {};
        }
        // "ev" is the one field whose value is a quoted string; a quoted number under any other
        // key makes the whole line invalid.
        if (name == "ev") {
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
                return {};
            }
            value = value.substr(1, value.size() - 2);
            if (value.find_first_of("\"\\") != std::string::npos) {
                return {};
            }
        } else if (!is_integer(value)) {
            return {};
        }
        names.push_back(name);
        fields[name] = value;
    }
    if (names.size() < 2 || names[0] != "t" || names[1] != "ev") {
        return {};
    }
    return fields;
}

TEST(Trace, OffWithoutAPathAndWritesNothing)
{
    // A null path and an empty one must behave alike. Each call is still made on the log that is
    // off, so callers need no check of their own before tracing.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        TraceLog trace(path);
        EXPECT_FALSE(trace.on());
        trace.event("scene_start");
        trace.frame_drawn(512);
        TraceFrame frame = trace.take_frame();
        EXPECT_FALSE(frame.any) << "a trace that is off keeps no frames";
        trace.present(frame);
    }
}

TEST(Trace, AnUnwritablePathLeavesTheTraceOff)
{
    ScratchFolder folder;
    // The log does not create the missing parent folder, so the file cannot be opened. The event
    // afterwards shows that a failed open leaves an object that can still be called.
    TraceLog trace((folder.path() / "no-such-folder" / "trace.jsonl").c_str());
    EXPECT_FALSE(trace.on());
    trace.event("main");
}

// One row of the table below. The lambdas capture nothing, so they convert to the plain function
// pointer, and each must cause exactly one line. The time varies from run to run and is therefore
// kept out of expected.
struct LineCase {
    const char* what;
    void (*write)(TraceLog&);
    std::map<std::string, std::string> expected;  // besides "t"
};

TEST(Trace, EachCallWritesOneLine)
{
    const LineCase cases[] = {
        {"an event", [](TraceLog& t) { t.event("scene_start"); }, {{"ev", "scene_start"}}},
        {"an event with a value", [](TraceLog& t) { t.event("seek", "to", 0); }, {{"ev", "seek"}, {"to", "0"}}},
        {"a negative value", [](TraceLog& t) { t.event("drop", "pts", -1024); }, {{"ev", "drop"}, {"pts", "-1024"}}},
        {"a large value", [](TraceLog& t) { t.event("seek", "to", 9'000'000'000'000LL); },
         {{"ev", "seek"}, {"to", "9000000000000"}}},
        {"quotes and backslashes left out of names", [](TraceLog& t) { t.event("a\"b\\c", "k\"ey", 1); },
         {{"ev", "abc"}, {"key", "1"}}},
        {"a present without a film frame", [](TraceLog& t) { t.present(t.take_frame()); }, {{"ev", "present"}}},
        {"a present of one frame",
         [](TraceLog& t) {
             t.frame_drawn(1536);
             t.present(t.take_frame());
         },
         {{"ev", "present"}, {"pts", "1536"}, {"drawn", "1"}}},
        {"a present after frames drawn over unseen",
         [](TraceLog& t) {
             // Three frames with no present between them: the last pts, 1024, wins and drawn
             // counts all 3. The first has pts 0, which counts like any other frame.
             t.frame_drawn(0);
             t.frame_drawn(512);
             t.frame_drawn(1024);
             t.present(t.take_frame());
         },
         {{"ev", "present"}, {"pts", "1024"}, {"drawn", "3"}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const auto path = folder.path() / "trace.jsonl";
        {
            // The inner block destroys the log before the file is read, so the result does not
            // depend on when a line reaches the file.
            TraceLog trace(path.c_str());
            ASSERT_TRUE(trace.on());
            c.write(trace);
        }
        auto lines = lines_of(path);
        ASSERT_EQ(lines.size(), 1u);
        auto fields = fields_of(lines[0]);
        ASSERT_FALSE(fields.empty()) << lines[0];
        // Removing "t" proves it was there and lets the maps be compared whole, so an unexpected
        // extra field fails as well as a missing one.
        EXPECT_NE(fields.erase("t"), 0u);
        EXPECT_EQ(fields, c.expected) << lines[0];
    }
}

TEST(Trace, AFrameIsReportedByTheFirstPresentAfterItOnly)
{
    ScratchFolder folder;
    const auto path = folder.path() / "trace.jsonl";
    {
        TraceLog trace(path.c_str());
        trace.frame_drawn(512);
        TraceFrame first = trace.take_frame();
        EXPECT_TRUE(first.any);
        EXPECT_EQ(first.pts, 512);
        EXPECT_EQ(first.drawn, 1);
        // Taking a frame also resets the record, so with nothing drawn in between the second take
        // is empty and its present line carries no pts.
        TraceFrame second = trace.take_frame();
        EXPECT_FALSE(second.any) << "the frame was already taken by the present before";
        EXPECT_EQ(second.drawn, 0);
        trace.present(first);
        trace.present(second);
    }
    auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields_of(lines[0])["pts"], "512");
    EXPECT_EQ(fields_of(lines[1]).count("pts"), 0u);
}

TEST(Trace, OpeningStartsTheFileAfresh)
{
    ScratchFolder folder;
    const auto path = folder.path() / "trace.jsonl";
    {
        TraceLog trace(path.c_str());
        trace.event("main");
        trace.event("main");
    }
    {
        // A second log on the same path must drop the two "main" lines, leaving one line rather
        // than three.
        TraceLog trace(path.c_str());
        trace.event("scene_end");
    }
    auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fields_of(lines[0])["ev"], "scene_end");
}

TEST(Trace, LinesFromManyThreadsStayWholeAndInEachThreadsOrder)
{
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    ScratchFolder folder;
    const auto path = folder.path() / "trace.jsonl";
    {
        TraceLog trace(path.c_str());
        std::vector<std::thread> writers;
        for (int w = 0; w < threads; ++w) {
            writers.emplace_back([&trace, w] {
                // Appended rather than "w" + std::to_string(w): g++ 12 at -O2 and above reports a
                // false overlap (-Wrestrict) in the insert that a prefix to a temporary becomes.
                std::string key = "w";
                // Each thread writes under its own key, "w0" to "w3", which later tells whose line
                // it is.
                key += std::to_string(w);
                for (int i = 0; i < per_thread; ++i) {
                    trace.event("step", key, i);
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
    std::map<std::string, long long> next;
    std::map<std::string, long long> last_time;
    for (const std::string& line : lines) {
        auto fields = fields_of(line);
        // A whole line has exactly "t", "ev" and the thread's key. Once the first two are erased,
        // begin() is that key and its counter.
        ASSERT_EQ(fields.size(), 3u) << "a broken or mixed line: " << line;
        long long t = std::stoll(fields["t"]);
        fields.erase("t");
        fields.erase("ev");
        const auto& [key, value] = *fields.begin();
        // A key not seen before starts at 0 in the map, so each thread must begin at 0 and go up
        // by one: after 5 only 6 passes, and a lost, doubled or swapped line fails.
        EXPECT_EQ(std::stoll(value), next[key]) << "lines of one thread out of order";
        next[key] = std::stoll(value) + 1;
        // Times are compared within one thread only; the order of times between threads is left
        // open.
        EXPECT_GE(t, last_time[key]) << "time went back within one thread";
        last_time[key] = t;
    }
    EXPECT_EQ(next.size(), static_cast<std::size_t>(threads));
}

TEST(Trace, TimesAreOnTheMonotonicClockInMicroseconds)
{
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::int64_t t = TraceLog::now_us();
    clock_gettime(CLOCK_MONOTONIC, &after);
    // Both bounds drop the part below a microsecond, as 1999 ns becomes 1. Rounding down keeps
    // order, so a time taken between the two readings and cut the same way cannot fall outside
    // them.
    const std::int64_t low = before.tv_sec * 1'000'000LL + before.tv_nsec / 1000;
    const std::int64_t high = after.tv_sec * 1'000'000LL + after.tv_nsec / 1000;
    EXPECT_GE(t, low);
    EXPECT_LE(t, high);
}

} // namespace
