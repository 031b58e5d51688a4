#pragma once

#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/ui/Style.hpp"

#include <corvane/v1/control.pb.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// One node of the state tree: its first line, its further lines and its children. Segments may
// already carry inks; they are joined with two blanks and wrapped between segments only.
struct treeNode {
    std::vector<std::string> head;
    std::vector<std::string> detail;
    std::vector<treeNode> kids;
};

struct stateForest {
    std::vector<treeNode> roots;   // one per device, with its captures, channels and sinks
    std::vector<treeNode> orphans; // what hangs under nothing listed
};

// The whole tree text of a snapshot (no header).
std::string renderStateTree(const ui::Style& style, const corvane::v1::GetStateResponse& state);
stateForest stateNodes(const ui::Style& style, const corvane::v1::GetStateResponse& state);

treeNode deviceNode(const ui::Style& style, const corvane::v1::DeviceDescriptor& device);
treeNode captureNode(const ui::Style& style, const corvane::v1::Capture& capture,
                     const GainElements& elements);
treeNode channelNode(const ui::Style& style, const corvane::v1::Channel& channel,
                     const corvane::v1::GetStateResponse& state);
treeNode sinkNode(const ui::Style& style, const corvane::v1::Sink& sink);

void writeNodes(std::string& out, const ui::Style& style, const std::vector<treeNode>& nodes,
                const std::string& prefix);
void writeNode(std::string& out, const ui::Style& style, const treeNode& node, const std::string& prefix,
               const std::string& branch, const std::string& continuation);
// Segments joined by two blanks into lines of at most width columns (no wrapping at 0 or less).
void writeSegments(std::string& out, const std::string& first, const std::string& next,
                   const std::vector<std::string>& segments, int width);
// The text in the muted ink unless it is empty or only blanks.
std::string mutedGlyphs(const ui::Style& style, const std::string& text);
void writePlaybacks(std::string& out, const ui::Style& style, const corvane::v1::GetStateResponse& state);

// "1:00 / 5:00" of a playback's position and length; absent reads as "0:00 / 0:00".
std::string playbackPosition(const corvane::v1::Playback* playback);
// "%d:%02d" of whole seconds.
std::string clockPhrase(int64_t seconds);
// The device's state word, with " (other program)" while another program holds it.
std::string deviceStateWords(const corvane::v1::DeviceDescriptor& device);
// The kind word and detail of a sink: ("system_audio", "volume 1.00"), ("?", "") without a kind.
std::pair<std::string, std::string> sinkStrings(const corvane::v1::Sink& sink);
// The frequency of a channel in the tree and the tables: "-" when its capture is not listed.
std::string treeFreqLabel(const corvane::v1::GetStateResponse& state, const corvane::v1::Channel& channel);
// The gain elements of the first listed device with the capture's device id (empty when none).
const GainElements& deviceGainElements(const corvane::v1::GetStateResponse& state,
                                       const corvane::v1::Capture& capture);

} // namespace corvane::tools::cli
