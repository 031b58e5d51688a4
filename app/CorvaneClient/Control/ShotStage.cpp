/*
 * Loads a stage, the settings a picture of the app is to be taken with, and describes the regions
 * of the window for output. ShotStage::read is the way in: it reads a bounded regular file, parses
 * it, fills the fields and checks their ranges, and any failure leaves as an exception. On the
 * output side, rectangles are turned to a top-left origin and checked when made, then ShotRegions
 * writes them under their raw names. The paths for regions and picture are derived from the stage
 * file's folder.
 */
#include "CorvaneClient/Control/ShotStage.hpp"

#include "CorvaneClient/Control/AppControl.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::app {

namespace {

using json = nlohmann::json;

// Indexed by the value of ShotRegion in rawText and shotRegionOf, so the texts must follow the
// enum's order and there must be one for every value.
constexpr std::string_view regionRaw[] = {"window",        "sidebar", "inspector", "toolbar", "spectrum",
                                          "waterfall",     "library", "notice",    "parts",   "readings",
                                          "transmissions", "heard",   "log_day",   "squelch"};

// Bounded and never blocking: a FIFO or a device named as the stage fails at once.
std::string readStageFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type is
    // tested afterwards on the descriptor, so it is the opened file that is judged and not
    // whatever the path names by then.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), file.string());
    }
    // Closes the descriptor on every way out below, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw std::system_error(errno, std::generic_category(), file.string());
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::system_error(EINVAL, std::generic_category(), file.string() + " is not a regular file");
    }
    // Refuses an oversized file before any of it is read. A file of exactly fileLimit bytes
    // passes.
    if (static_cast<uint64_t>(info.st_size) > ShotStage::fileLimit) {
        throw std::system_error(EFBIG, std::generic_category(), file.string());
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), file.string());
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked again while reading, as the file may grow after fstat. The text goes past the
        // limit by at most one buffer before this throws.
        if (bytes.size() > ShotStage::fileLimit) {
            throw std::system_error(EFBIG, std::generic_category(), file.string());
        }
    }
}

} // namespace

// Anything but radio is written as library, so a third place would need its own case here and in
// placeOf.
std::string_view ShotStage::rawText(Place place) {
    return place == Place::radio ? "radio" : "library";
}

std::optional<ShotStage::Place> ShotStage::placeOf(std::string_view raw) {
    if (raw == "radio") {
        return Place::radio;
    }
    if (raw == "library") {
        return Place::library;
    }
    return std::nullopt;
}

std::optional<std::string> ShotStage::path(const Environment& env) {
    const auto it = env.find(environmentKey);
    // A variable that is set but empty counts as no stage at all.
    if (it == env.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

// Checks shape, not ranges: a caller that does not come through read must call validate itself.
// Fields that stay optional keep "not mentioned" apart from false or 0, while those with value_or
// treat both alike.
ShotStage ShotStage::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "stage");
    ShotStage s;
    if (const nlohmann::json* window = f.object("window")) {
        const ControlFields w(*window, "window");
        // Braces evaluate from left to right, so a missing width is reported before a missing
        // height.
        s.window =
            WindowSize{w.required(w.number("width"), "width"), w.required(w.number("height"), "height")};
    }
    if (const auto place = f.text("place")) {
        s.place = placeOf(*place);
        // Without this an unknown word would look the same as a stage that names no place.
        if (!s.place) {
            throw ControlError("stage \"place\" is not radio or library");
        }
    }
    s.inspector = f.boolean("inspector");
    s.expandedBand = f.text("expanded_band");
    s.selectBookmark = f.text("select_bookmark");
    s.selectPart = f.signedInteger("select_part");
    s.importCHIRP = f.text("import_chirp");
    s.settle = f.number("settle").value_or(0);
    s.onAir = f.boolean("on_air").value_or(false);
    s.zoom = f.unsignedInteger("zoom");
    s.scanBand = f.boolean("scan_band").value_or(false);
    s.playPart = f.boolean("play_part").value_or(false);
    s.assistant = f.boolean("assistant");
    s.focusFilter = f.boolean("focus_filter").value_or(false);
    s.channelsPicker = f.text("channels_picker");
    s.settings = f.boolean("settings");
    s.hideEngineLabel = f.boolean("hide_engine_label").value_or(false);
    return s;
}

void ShotStage::validate() const {
    // Not negative: both zeros pass.
    if (!std::isfinite(settle) || settle < 0) {
        throw ShotStageError::invalid("settle must be zero or more seconds");
    }
    // Both sides must be finite and above zero; a stage without a window skips the test.
    if (window && !(std::isfinite(window->width) && window->width > 0 && std::isfinite(window->height) &&
                    window->height > 0)) {
        throw ShotStageError::invalid("window needs a positive width and height");
    }
    if (selectPart && *selectPart < 0) {
        throw ShotStageError::invalid("select_part must be 0 or more");
    }
    if (zoom && *zoom < leastZoomHz) {
        throw ShotStageError::invalid("zoom is the span shown in Hz, at least " +
                                      std::to_string(leastZoomHz));
    }
}

// Three kinds of exception tell the failures apart: system_error for the file, ControlError for
// its JSON or shape, and what ShotStageError::invalid makes for a value out of range. Validation
// comes last, so a returned stage has passed all of them.
ShotStage ShotStage::read(const std::filesystem::path& file) {
    const std::string bytes = readStageFile(file);
    auto parsed = ControlJSON::parse(bytes);
    if (!parsed.value) {
        throw ControlError(parsed.error);
    }
    ShotStage stage = fromJSON(*parsed.value);
    stage.validate();
    return stage;
}

// Unset optional fields are left out, not written as null as the state records do. Fields with a
// default are always written.
json ShotStage::json() const {
    nlohmann::json out = nlohmann::json::object();
    if (window) {
        out["window"] = {{"width", window->width}, {"height", window->height}};
    }
    if (place) {
        out["place"] = rawText(*place);
    }
    const auto put = [&out](const char* key, const auto& value) {
        // Tests whether the optional is set, not its value, so an inspector of false is still
        // written.
        if (value) {
            out[key] = *value;
        }
    };
    put("inspector", inspector);
    put("expanded_band", expandedBand);
    put("select_bookmark", selectBookmark);
    put("select_part", selectPart);
    put("import_chirp", importCHIRP);
    put("zoom", zoom);
    put("assistant", assistant);
    put("channels_picker", channelsPicker);
    put("settings", settings);
    out["settle"] = settle;
    out["on_air"] = onAir;
    out["scan_band"] = scanBand;
    out["play_part"] = playPart;
    out["focus_filter"] = focusFilter;
    out["hide_engine_label"] = hideEngineLabel;
    return out;
}

// Replaces the file name and keeps the folder: /tmp/a/stage.json gives /tmp/a/regions.json. A bare
// file name gives a path relative to the working directory.
std::filesystem::path ShotStage::regionsURL(const std::filesystem::path& stageFile) {
    return stageFile.parent_path() / "regions.json";
}

std::filesystem::path ShotStage::pictureURL(const std::filesystem::path& stageFile) {
    return stageFile.parent_path() / "window.png";
}

std::string_view rawText(ShotRegion region) {
    return regionRaw[static_cast<int>(region)];
}

// Walks the same table as rawText, so the two are inverses. The match is exact and an unknown name
// gives nullopt.
std::optional<ShotRegion> shotRegionOf(std::string_view raw) {
    for (std::size_t i = 0; i < shotRegionCount; ++i) {
        if (regionRaw[i] == raw) {
            return static_cast<ShotRegion>(i);
        }
    }
    return std::nullopt;
}

const std::array<ShotRegion, shotRegionCount>& allShotRegions() {
    // Built once, on the first call, in enum order; callers share the one array by reference.
    static const auto all = [] {
        std::array<ShotRegion, shotRegionCount> out{};
        for (std::size_t i = 0; i < shotRegionCount; ++i) {
            out[i] = static_cast<ShotRegion>(i);
        }
        return out;
    }();
    return all;
}

namespace {

// Gate for both ways of making a rectangle from coordinates: empty, negative, infinite and NaN
// ones become nullopt.
std::optional<ShotRegions::Rect> checked(ShotRegions::Rect r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
        !(r.width > 0) || !(r.height > 0)) {
        return std::nullopt;
    }
    return r;
}

} // namespace

std::optional<ShotRegions::Rect> ShotRegions::Rect::fromWindow(double x, double y, double width,
                                                               double height, double windowHeight) {
    // Standard form first, as the platform's accessors give it.
    if (width < 0) {
        // The origin moves before the sign is dropped: y 150 with height -50 becomes y 100 with
        // height 50, the same area. The other order would shift the rectangle.
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    // Turns a bottom-left origin into a top-left one. In a window 600 high, y 100 with height 50
    // has its upper edge at 150, so the result is y 450. A windowHeight that is not finite makes y
    // so too and is caught by checked.
    return checked(Rect{x, windowHeight - (y + height), width, height});
}

std::optional<ShotRegions::Rect> ShotRegions::Rect::fromTopLeft(double x, double y, double width,
                                                                double height) {
    return checked(Rect{x, y, width, height});
}

json ShotRegions::Rect::json() const {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

ShotRegions::Rect ShotRegions::Rect::fromJSON(const nlohmann::json& value) {
    const ControlFields f(value, "rect");
    return Rect{f.required(f.number("x"), "x"), f.required(f.number("y"), "y"),
                f.required(f.number("width"), "width"), f.required(f.number("height"), "height")};
}

// No regions give an empty object, not null. ControlSnapshot::json uses this as well, so a change
// of format reaches both outputs.
nlohmann::json regionsJSON(const std::map<ShotRegion, ShotRegions::Rect>& regions) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [region, rect] : regions) {
        out[std::string(rawText(region))] = rect.json();
    }
    return out;
}

json ShotRegions::json() const {
    return {{"window_number", windowNumber}, {"scale", scale}, {"regions", regionsJSON(regions)}};
}

std::string ShotRegions::encoded() const {
    return ControlJSON::write(json(), 2);
}

void ShotRegions::write(const std::filesystem::path& file) const {
    // The text is complete before writeReplacing is entered, so an error in encoding leaves an
    // existing file untouched.
    AppControl::writeReplacing(encoded(), file);
}

} // namespace corvane::app
