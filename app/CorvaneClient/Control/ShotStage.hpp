#pragma once

#include "CorvaneClient/Control/ControlJSON.hpp"
#include "CorvaneClient/Link/Environment.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

// A stage refused by its rules: "stage file refused: <message>", also for a stage inside a command.
class ShotStageError : public std::exception {
public:
    static ShotStageError invalid(std::string message) { return ShotStageError(std::move(message)); }
    const std::string& message() const { return message_; }
    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    friend bool operator==(const ShotStageError& a, const ShotStageError& b) {
        return a.message_ == b.message_;
    }

private:
    explicit ShotStageError(std::string message)
        : message_(std::move(message)), description_("stage file refused: " + message_) {}
    std::string message_;
    std::string description_;
};

// How the main window is set up before a picture of it is taken.
struct ShotStage {
    static constexpr const char* environmentKey = "CORVANE_APP_STAGE";
    static constexpr uint64_t leastZoomHz = 1000;
    // A stage is a few hundred bytes; anything near this is not one.
    static constexpr std::size_t fileLimit = std::size_t{1} << 20;

    struct WindowSize {
        double width = 0;
        double height = 0;
        friend bool operator==(const WindowSize&, const WindowSize&) = default;
    };
    enum class Place { radio, library };

    std::optional<WindowSize> window;
    std::optional<Place> place;
    std::optional<bool> inspector;
    std::optional<std::string> expandedBand;
    std::optional<std::string> selectBookmark;
    std::optional<int64_t> selectPart;
    std::optional<std::string> importCHIRP;
    double settle = 0;
    bool onAir = false;
    std::optional<uint64_t> zoom;
    bool scanBand = false;
    bool playPart = false;
    std::optional<bool> assistant;
    bool focusFilter = false;
    std::optional<std::string> channelsPicker;
    std::optional<bool> settings;
    bool hideEngineLabel = false;

    // CORVANE_APP_STAGE as it stands, when present and not empty.
    static std::optional<std::string> path(const Environment& env);
    // The whole regular file (opened without blocking or following a FIFO), decoded and validated.
    // Throws std::system_error for the file, ControlError for the JSON, ShotStageError for a rule.
    static ShotStage read(const std::filesystem::path& file);
    // Decoded from one object with the table's defaults; ControlError when it does not match.
    static ShotStage fromJSON(const nlohmann::json& value);
    // The first rule broken, in the fixed order.
    void validate() const;
    nlohmann::json json() const;

    static std::filesystem::path regionsURL(const std::filesystem::path& stageFile);
    static std::filesystem::path pictureURL(const std::filesystem::path& stageFile);

    static std::string_view rawText(Place place);
    static std::optional<Place> placeOf(std::string_view raw);

    friend bool operator==(const ShotStage&, const ShotStage&) = default;
};

// The named parts of the main window a picture can be cut into.
enum class ShotRegion {
    window,
    sidebar,
    inspector,
    toolbar,
    spectrum,
    waterfall,
    library,
    notice,
    parts,
    readings,
    transmissions,
    heard,
    logDay,
    squelch,
};
inline constexpr std::size_t shotRegionCount = 14;
std::string_view rawText(ShotRegion region);
std::optional<ShotRegion> shotRegionOf(std::string_view raw);
const std::array<ShotRegion, shotRegionCount>& allShotRegions();

// The regions file beside a stage file: each region's rectangle in points from the window's
// top-left corner, y downward.
struct ShotRegions {
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;

        // From a rectangle in the window's own bottom-left, y-up coordinates; none when empty or not
        // finite.
        static std::optional<Rect> fromWindow(double x, double y, double width, double height,
                                              double windowHeight);
        // From a top-left rectangle as Qt gives it; none when empty or not finite.
        static std::optional<Rect> fromTopLeft(double x, double y, double width, double height);

        nlohmann::json json() const;
        static Rect fromJSON(const nlohmann::json& value);
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    int64_t windowNumber = 0;
    double scale = 1;
    std::map<ShotRegion, Rect> regions;

    nlohmann::json json() const;
    // Indented, keys sorted; ControlError for a number that is not finite.
    std::string encoded() const;
    // Through AppControl::writeReplacing.
    void write(const std::filesystem::path& file) const;

    friend bool operator==(const ShotRegions&, const ShotRegions&) = default;
};

// The regions of a map as one JSON object keyed by raw name.
nlohmann::json regionsJSON(const std::map<ShotRegion, ShotRegions::Rect>& regions);

} // namespace corvane::app
