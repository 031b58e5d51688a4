/*
 * Scripts the writes of a segmented stream and checks which frames reach the plug-in. Each table
 * row is a list of steps; play feeds them to one SegmentedWire, whose write callback answers with
 * the scripted results and keeps a one-line description of each frame that was written. A row
 * passes when those lines equal the expected ones in order, so sequence number, mark, time, gap
 * and sample count are compared together. Steps depend on the ones before them, because the wire
 * carries losses, an unsent end and the current plug-in from piece to piece.
 */
#include "CorvaneServer/Decoders/SegmentedWire.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using Piece = Segmenter::Piece;

// A piece as the segmenter gives it: ten samples of audio unless it is an end.
struct PieceStep {
    char mark; // 'S' start, 'A' audio, 'E' end
    // In capture samples, as are gaps. Ten audio samples cover 20 of them here, so a piece at 120
    // ends at 140.
    std::uint64_t time;
    int plugin;  // 0: none runs, else which one
    char result; // 'w' written, 's' skipped, 't' stalled, 'x' broken pipe; per write of this step
    std::optional<Segmenter::Range> gap = std::nullopt;
    std::string more = ""; // results of further writes of this step (an owed end first)
};

Piece pieceOf(const PieceStep& step) {
    Piece piece;
    piece.time = step.time;
    piece.mark = step.mark == 'S'   ? v1::SEGMENT_START
                 : step.mark == 'E' ? v1::SEGMENT_END
                                    : v1::SEGMENT_MARK_UNSPECIFIED;
    // An end has a time but no audio, so its line in the expected output has no "n" part.
    if (step.mark != 'E')
        piece.floats.assign(10, 0.5f);
    piece.gap = step.gap;
    return piece;
}

// What went out whole: "<seq> <mark> <time>[ gap <from>-<to>][ n<samples>]".
std::string describeFrame(const v1::Frame& frame) {
    std::string out = std::to_string(frame.seq()) + " " +
                      (frame.segment() == v1::SEGMENT_START ? "S"
                       : frame.segment() == v1::SEGMENT_END ? "E"
                                                            : "A") +
                      " " + std::to_string(frame.time().sample_index());
    if (frame.has_gap())
        out += " gap " + std::to_string(frame.gap().from_sample()) + "-" +
               std::to_string(frame.gap().to_sample());
    // The payload is raw floats: 40 bytes read as n10.
    if (!frame.payload().empty())
        out += " n" + std::to_string(frame.payload().size() / sizeof(float));
    EXPECT_EQ(frame.stream_id(), "plug_x");
    EXPECT_EQ(frame.time().capture_id(), "cap_x");
    return out;
}

std::vector<std::string> play(const std::vector<PieceStep>& steps) {
    SegmentedWire wire("plug_x", 2.0); // two capture samples per audio sample
    // The wire gets a pointer to tell plug-ins apart, so the array outlives the loop and equal
    // numbers give equal addresses. Entry 0 is never pointed to, as 0 stands for a null pointer.
    const int plugins[3] = {0, 1, 2};
    std::vector<std::string> sent;
    for (const PieceStep& step : steps) {
        std::deque<char> results;
        for (const char c : step.more)
            results.push_back(c);
        // Goes last: a step that first sends an owed end uses up a result from `more` before its
        // own piece is tried.
        results.push_back(step.result);
        const SegmentedWire::Write write = [&](const v1::Frame& frame) {
            // A write beyond the script succeeds. Results left over when a step ends are
            // discarded, which is how a withheld piece can have 'w' and still send nothing.
            const char result = results.empty() ? 'w' : results.front();
            if (!results.empty())
                results.pop_front();
            // Thrown before the frame is recorded, so the wire has to catch it and count the piece
            // as lost.
            if (result == 'x')
                throw std::runtime_error("broken pipe");
            if (result == 'w')
                sent.push_back(describeFrame(frame));
            return result == 'w'   ? PluginWrite::written
                   : result == 't' ? PluginWrite::stalled
                                   : PluginWrite::skipped;
        };
        wire.handle(pieceOf(step), "cap_x", step.plugin ? &plugins[step.plugin] : nullptr, write);
    }
    return sent;
}

TEST(SegmentedWire, SegmentsReachThePluginWholeOrFromTheirStartWithWhatWasLostAsAGap) {
    struct Case {
        std::string name;
        std::vector<PieceStep> steps;
        std::vector<std::string> sent;
    };
    // Numbers count written frames alone: a failed write leaves no hole. In the row with the owed
    // end, 140 fails twice and goes out as 2 in the step at 320. The start at 300 was already
    // passed over by then, so its segment stays withheld and 500 goes out as 3 with gap 300-340:
    // two pieces of 20 samples each.
    const std::vector<Case> cases = {
        {"a segment written whole is numbered on",
         {{'S', 100, 1, 'w'}, {'A', 120, 1, 'w'}, {'E', 140, 1, 'w'}, {'S', 300, 1, 'w'}},
         {"1 S 100 n10", "2 A 120 n10", "3 E 140", "4 S 300 n10"}},
        {"a skipped piece's span, sized at the capture rate, joins the next piece's own gap",
         {{'S', 100, 1, 'w'}, {'A', 120, 1, 's'}, {'A', 140, 1, 'w', Segmenter::Range{135, 138}}},
         {"1 S 100 n10", "2 A 140 gap 120-140 n10"}},
        {"a stall and a broken pipe count as skipped",
         {{'S', 100, 1, 'w'}, {'A', 120, 1, 't'}, {'A', 140, 1, 'x'}, {'A', 160, 1, 'w'}},
         {"1 S 100 n10", "2 A 160 gap 120-160 n10"}},
        {"an end mark carries neither gap nor audio; the next frame reports the loss",
         {{'S', 100, 1, 'w'}, {'A', 120, 1, 's'}, {'E', 140, 1, 'w'}, {'S', 300, 1, 'w'}},
         {"1 S 100 n10", "2 E 140", "3 S 300 gap 120-140 n10"}},
        {"an end that found no room is sent before the next piece",
         {{'S', 100, 1, 'w'}, {'E', 140, 1, 's'}, {'S', 300, 1, 'w', std::nullopt, "w"}},
         {"1 S 100 n10", "2 E 140", "3 S 300 n10"}},
        {"a start behind an end still owed is withheld through its own end",
         {{'S', 100, 1, 'w'},
          {'E', 140, 1, 's'},
          {'S', 300, 1, 'w', std::nullopt, "s"},
          {'A', 320, 1, 'w', std::nullopt, "w"},
          {'E', 340, 1, 'w'},
          {'S', 500, 1, 'w'}},
         {"1 S 100 n10", "2 E 140", "3 S 500 gap 300-340 n10"}},
        {"a start that found no room withholds its segment",
         {{'S', 100, 1, 's'}, {'A', 120, 1, 'w'}, {'E', 140, 1, 'w'}, {'S', 300, 1, 'w'}},
         {"1 S 300 gap 100-140 n10"}},
        {"a plug-in replaced inside a segment gets the next segment whole",
         {{'S', 100, 1, 'w'}, {'A', 120, 2, 'w'}, {'E', 140, 2, 'w'}, {'S', 300, 2, 'w'}, {'E', 320, 2, 'w'}},
         {"1 S 100 n10", "2 S 300 gap 120-140 n10", "3 E 320"}},
        {"no plug-in: the audio is lost and the stray end dropped",
         {{'S', 100, 0, 'w'}, {'A', 120, 0, 'w'}, {'E', 140, 1, 'w'}, {'A', 160, 1, 'w'}, {'S', 300, 1, 'w'}},
         {"1 S 300 gap 100-180 n10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.steps), c.sent);
    }
}

} // namespace
} // namespace corvane::server
