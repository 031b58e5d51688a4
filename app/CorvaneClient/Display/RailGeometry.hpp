#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Readings/ViewWindow.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// A box on the rail in points from its top-left corner.
struct RailBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const RailBox&, const RailBox&) = default;
};

// One mark the rail draws and a click or an assistive technology can reach.
struct RailMark {
    enum class Kind { bookmark, channel, hit };
    Kind kind = Kind::bookmark;
    std::string identity;   // the bookmark's id, the channel's id, the hit's frequency
    std::string identifier; // the objectName; a hit's is the sidebar's slug for it
    std::string help;
    uint64_t hz = 0;
    size_t index = 0; // into the list of its kind the marks were made from
    friend bool operator==(const RailMark&, const RailMark&) = default;
};

// The marks within the rail range, in the order a click weighs them: bookmarks, channels, hits.
struct RailTicksFound {
    std::vector<PlanChannel> channels;
    std::vector<SweepHit> hits;
    std::vector<Bookmark> bookmarks;
    std::vector<RailMark> marks;
    friend bool operator==(const RailTicksFound&, const RailTicksFound&) = default;
};

// The band rail's geometry and words, in points over a rail W wide, without any toolkit.
struct RailGeometry {
    static constexpr double lineY = 13;

    // W × (f − lower) / (upper − lower); 0 for a range of equal bounds.
    static double x(uint64_t hz, const HzRange& range, double width);

    // The marks in range: the band's plan channels (none without a band), the sweep's hits and the
    // bookmarks. Identifiers stay unique: a mark whose slug an earlier one (by frequency, then
    // identity) already has gets "-" and its count.
    static RailTicksFound ticks(const HzRange& range, const Band* band, const std::vector<Band>& plan,
                                const std::vector<SweepHit>& allHits, const std::vector<Bookmark>& bookmarks);
    // "<label> · <snr> dB".
    static std::string hitHelp(const SweepHit& hit);

    // The capture's lower and upper edge from its centre and sample rate, neither below 0.
    static HzRange captureRange(int64_t centreHz, uint64_t sampleRate);
    // The raised box of the capture within the range; none when it lies outside.
    static std::optional<RailBox> captureMark(const HzRange& capture, const HzRange& range, double width);
    struct Chevrons {
        bool left = false;
        bool right = false;
        friend bool operator==(const Chevrons&, const Chevrons&) = default;
    };
    static Chevrons chevrons(const HzRange& capture, const HzRange& range);
    static std::optional<RailBox> thumb(const HzRange& thumb, const HzRange& range, double width);
    // A mark's 7 pt box around its x; y 10 for channels, 9 for hits and bookmarks.
    static RailBox markBox(double x, RailMark::Kind kind);
    static std::optional<RailBox> tunedMarker(std::optional<uint64_t> displayHz, const HzRange& range, double width);
    // The bars over dense runs of positions, height high on the line.
    static std::vector<RailBox> strips(const std::vector<double>& positions, double height);

    // The frequency under x, snapped to the band's step when there is a band.
    static uint64_t hzAt(double x, double width, const HzRange& range, const Band* band);
    // A horizontal drag of dx points as hertz, halves away from zero; 0 without a width.
    static int64_t translation(double dx, double width, const HzRange& range);
    // The mark a click at x takes: the nearest within 5 pt, the earlier one on a tie.
    static std::optional<size_t> clicked(double x, const std::vector<RailMark>& marks, const HzRange& range,
                                         double width);
};

// What the rail's session holds at the moment of a pointer change.
struct RailContext {
    std::optional<HzRange> visible;
    std::optional<int64_t> captureCentreHz; // the pending pan's centre, else the capture's
    uint64_t sampleRate = 0;
    std::optional<HzRange> band; // the selected band's edges
};

// One drag step: where the view goes, and the capture centre to pan to when there is one.
struct RailStep {
    int64_t viewCentreHz = 0;
    std::optional<int64_t> panTo;
    bool ended = false;
    friend bool operator==(const RailStep&, const RailStep&) = default;
};

// The band rail's drag recogniser: a press that moves 3 pt becomes a drag when a capture and a
// visible range exist; each step moves the view and, once the capture must follow, pans it.
class RailGesture {
public:
    static constexpr double dragPoints = 3;

    // The change of a press by dx points from where it began; none while it may still be a click.
    std::optional<RailStep> moved(double dx, double width, const HzRange& range, const RailContext& now);
    // The release: the drag's last step, or none when the press was a click.
    std::optional<RailStep> ended(double dx, double width, const HzRange& range);
    bool dragging() const { return drag_.has_value(); }
    void reset() { drag_.reset(); }

    // The accessible thumb's step of a tenth of the span; none without a capture or visible range.
    static std::optional<RailStep> adjusted(bool up, const RailContext& now);

private:
    struct Drag {
        int64_t viewCentre = 0;
        uint64_t spanHz = 0;
        uint64_t sampleRate = 0;
        int64_t startCapture = 0;
        int64_t pushed = 0;
        // The centre last sent: a drag that comes back to the start centre sends it once, so the
        // session's capture keeps following pushed.
        int64_t sent = 0;
        std::optional<HzRange> band;
    };
    RailStep step(double dx, double width, const HzRange& range, bool ended);

    std::optional<Drag> drag_;
};

// The bar around the rail: its title, neighbour buttons and zoom help.
struct RailBar {
    enum class Side { below, above };
    struct Neighbour {
        std::string label;
        std::string help;
        uint64_t edgeHz = 0; // where select(band:at:) tunes
        bool near = false;
        friend bool operator==(const Neighbour&, const Neighbour&) = default;
    };
    static std::string title(const std::optional<Band>& band, std::optional<uint64_t> displayHz);
    static Neighbour neighbour(const Band& band, Side side, const HzRange& from);
    // "Zoom in: 2.4 MHz across now", or bare without a visible range.
    static std::string zoomHelp(bool in, const std::optional<HzRange>& visible);
};

} // namespace corvane::app
