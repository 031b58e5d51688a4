/*
 * Checks how a path leads to a sidecar and its samples file, and how a sidecar passes between JSON
 * text and memory. Bad input is followed through load, with its status, kind and size checks, and
 * through decode, with its checks on members; encode and save are then checked for layout, round
 * trips and refusals. One fully populated sidecar is the shared baseline of the encoding, saving
 * and hashing tests, which copy it and change single fields. The last part holds equality and
 * hashing to each other, including for the free-form JSON value inside.
 */
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EngineCore/Devices/IQFilePaths.hpp"
#include "EngineCore/Devices/IQSidecar.hpp"
#include "IQTestSupport.hpp"

namespace corvane::engine {
namespace {

using testing::errorOf;
using testing::TempDir;
using testing::writeFile;

TEST(IQFilePaths, LoadReadsTheSidecarNamedByTheStem) {
    TempDir dir;
    // Three sidecars with different labels, so the label that comes back tells which file was
    // picked.
    writeFile(dir / "rec.json", testing::sidecarText(48000, 1, ", \"label\": \"plain\""));
    writeFile(dir / "rec.CF32.json", testing::sidecarText(48000, 1, ", \"label\": \"upper\""));
    writeFile(dir / "rec.cf32.json", testing::sidecarText(48000, 1, ", \"label\": \"double\""));
    const struct {
        const char* given;
        const char* label;
    } cases[] = {{"rec.cf32", "plain"}, {"rec.cu8", "plain"},  {"rec.json", "plain"},
                 {"rec", "plain"},      {"rec.CF32", "upper"}, {"rec.cf32.json", "double"}};
    // One known suffix is removed before ".json" is added, and only in lower case. "rec.CF32"
    // keeps its suffix and leads to "rec.CF32.json", while "rec.cf32.json" loses just the last
    // part and leads back to itself.
    for (const auto& c : cases) {
        EXPECT_EQ(IQSidecar::load(dir / c.given).label, c.label) << c.given;
    }
}

TEST(IQFilePaths, SamplesPathPrefersCF32ThenCU8) {
    TempDir dir;
    writeFile(dir / "both.cf32", "");
    writeFile(dir / "both.cu8", "");
    writeFile(dir / "bytes.cu8", "");
    // A stem or a .json name looks for cf32, then cu8, and falls back to the cf32 name when
    // neither exists. A name that already ends in a samples suffix is returned as given, even if
    // that file is missing ("none.cu8") or a cf32 file lies beside it ("both.cu8").
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {{"both.json", "both.cf32"}, {"bytes.json", "bytes.cu8"}, {"none.json", "none.cf32"},
                 {"bytes", "bytes.cu8"},     {"none.cu8", "none.cu8"},    {"both.cu8", "both.cu8"},
                 {"none.cf32", "none.cf32"}};
    for (const auto& c : cases) {
        EXPECT_EQ(IQFilePaths::samplesPath(dir / c.given), dir / c.expected) << c.given;
    }
}

TEST(IQSidecar, SampleRateBoundsNameTheRate) {
    TempDir dir;
    // Both bounds are inclusive, so each is paired with its neighbour just outside.
    const struct {
        std::uint64_t rate;
        bool accepted;
    } cases[] = {{999, false}, {1000, true}, {100'000'000, true}, {100'000'001, false}};
    for (const auto& c : cases) {
        writeFile(dir / "rec.json", testing::sidecarText(c.rate, 1));
        const auto error = errorOf([&] { IQSidecar::load(dir / "rec"); });
        if (c.accepted) {
            EXPECT_FALSE(error) << c.rate;
            // Leaves out the checks below, which read an error that an accepted rate does not
            // have.
            continue;
        }
        ASSERT_TRUE(error) << c.rate;
        EXPECT_EQ(error->code(), "INVALID_ARGUMENT");
        // The message gives the rejected value and carries no "malformed sidecar: " prefix, unlike
        // the refusals of the document's shape further down.
        EXPECT_EQ(error->message(), "sample_rate " + std::to_string(c.rate) + " is outside 1000...100000000");
        EXPECT_EQ(error->target(), dir / "rec.json");
    }
}

TEST(IQSidecar, SizeLimitIsCheckedBeforeReading) {
    TempDir dir;
    std::string text = testing::sidecarText(48000, 1);
    // Spaces after the closing brace are legal JSON, so the text reaches exactly the limit of
    // 1048576 bytes and still parses. The limit itself is allowed.
    text.resize(IQSidecar::maxSidecarBytes, ' ');
    writeFile(dir / "fits.json", text);
    EXPECT_EQ(IQSidecar::load(dir / "fits").sampleRate, 48000u);

    // Not JSON at all: only the size check can speak before the bytes are read.
    writeFile(dir / "big.json", std::string(IQSidecar::maxSidecarBytes + 1, 'x'));
    // One byte over the limit. Had the text been parsed, the error would speak of malformed JSON
    // and not of the size.
    const auto error = errorOf([&] { IQSidecar::load(dir / "big"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "INVALID_ARGUMENT");
    EXPECT_EQ(error->message(), "sidecar is 1048577 bytes; limit is 1048576");
}

TEST(IQSidecar, StatAndKindFailures) {
    TempDir dir;
    // A directory can be queried like a file, so the status call succeeds and the check of the
    // kind is what refuses it. The two failures carry different codes: a missing file is an I/O
    // error, a wrong kind an invalid argument.
    std::filesystem::create_directory(dir / "folder.json");
    const auto missing = errorOf([&] { IQSidecar::load(dir / "absent"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), "DEVICE_IO");
    EXPECT_EQ(missing->message(), "cannot stat sidecar: No such file or directory");
    const auto folder = errorOf([&] { IQSidecar::load(dir / "folder"); });
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->code(), "INVALID_ARGUMENT");
    EXPECT_EQ(folder->message(), "sidecar is not a regular file");
}

// nested(3) gives "[[[]]]": valid JSON whose only feature is its depth. The depth of the whole
// document is one more, for the object around it.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(IQSidecar, MalformedDocumentsAreRefused) {
    // Each row after the first two is valid JSON that breaks one rule. A null in a required member
    // counts as missing. 18446744073709551616 is 2^64, one more than 64 unsigned bits hold, and
    // 4294967296 is 2^32, one more than 32 bits hold, so neither may wrap round to 0. The last row
    // has 65 arrays inside the object, 66 levels in all.
    const struct {
        const char* name;
        std::string text;
        std::string detail; // expected in the description, when it is ours
    } cases[] = {
        {"not json", "{\"format\": ", ""},
        {"not an object", "[1, 2]", "the document is not an object"},
        {"missing format", R"({"sample_rate": 48000, "center_hz": 1})", "missing member \"format\""},
        {"null format", R"({"format": null, "sample_rate": 48000, "center_hz": 1})",
         "missing member \"format\""},
        {"negative rate", R"({"format": "cf32", "sample_rate": -5, "center_hz": 1})", "\"sample_rate\""},
        {"fractional rate", R"({"format": "cf32", "sample_rate": 48000.7, "center_hz": 1})",
         "\"sample_rate\""},
        {"string rate", R"({"format": "cf32", "sample_rate": "48000", "center_hz": 1})", "\"sample_rate\""},
        {"string centre", R"({"format": "cf32", "sample_rate": 48000, "center_hz": "1"})", "\"center_hz\""},
        {"too wide", R"({"format": "cf32", "sample_rate": 48000, "center_hz": 18446744073709551616})",
         "\"center_hz\""},
        {"bandwidth width",
         R"({"format": "cf32", "sample_rate": 48000, "center_hz": 1,
             "expect": [{"mode": "nfm", "offset_hz": 0, "bandwidth_hz": 4294967296}]})",
         "\"bandwidth_hz\""},
        {"number in metadata",
         R"({"format": "cf32", "sample_rate": 48000, "center_hz": 1, "metadata": {"a": 1}})",
         "metadata value \"a\" must be a string"},
        {"anchor without drift",
         R"({"format": "cf32", "sample_rate": 48000, "center_hz": 1,
             "anchor": {"host_time_ns": 5}})",
         "missing member \"drift_ppm\""},
        {"deep generator",
         R"({"format": "cf32", "sample_rate": 48000, "center_hz": 1, "generator": )" + nested(65) + "}",
         "nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        // Decoding works on the text alone. The name is not opened and serves only as the target
        // of the error.
        const auto error = errorOf([&] { IQSidecar::decode(c.text, "t.json"); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), "INVALID_ARGUMENT") << c.name;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the prefix.
        EXPECT_EQ(error->message().rfind("malformed sidecar: ", 0), 0u) << c.name << ": " << error->message();
        EXPECT_NE(error->message().find(c.detail), std::string::npos) << c.name << ": " << error->message();
        EXPECT_EQ(error->target(), "t.json");
    }
}

TEST(IQSidecar, AcceptedShapes) {
    // Optional nulls count as absent; a whole float fits an integer member; 63
    // arrays inside the top-level object are 64 levels, the most accepted.
    const auto sidecar = IQSidecar::decode(
        R"({"format": "CF32", "sample_rate": 48000.0, "center_hz": 7,
        "samples": null, "label": null, "generator": )" +
        nested(63) + "}");
    // 48000.0 is taken although it is written as a fraction; 48000.7 is refused above. What counts
    // is the value, not the spelling.
    EXPECT_EQ(sidecar.sampleRate, 48000u);
    EXPECT_FALSE(sidecar.samples);
    EXPECT_FALSE(sidecar.label);
    // The format was given as "CF32": names are matched without regard to case.
    EXPECT_EQ(sidecar.sampleFormat(), SampleFormat::cf32);
    EXPECT_TRUE(sidecar.generator);

    IQSidecar other = sidecar;
    // The member is a plain string and is interpreted at each call. An unknown name gives an empty
    // optional, not an error, so callers must check the result.
    other.format = "cs16";
    EXPECT_FALSE(other.sampleFormat());
    other.format = "Cu8";
    EXPECT_EQ(other.sampleFormat(), SampleFormat::cu8);
}

// The shared baseline. Every optional that the hash test resets is filled here, so each of its
// edits really changes something and can reach nested members without checking. A new optional
// field belongs here and in the tables of that test.
IQSidecar fullSidecar() {
    IQSidecar sidecar;
    sidecar.sampleRate = 2'400'000;
    sidecar.centerHz = 146'520'000;
    sidecar.samples = 12;
    // Negative on purpose: the member is signed and must survive saving and loading.
    sidecar.createdAtNs = -3;
    sidecar.anchor = IQSidecar::Anchor{5, 0.25};
    sidecar.description = "test";
    sidecar.label = "Bench";
    // The keys are given in reverse order, to show that encoding sorts them. The array holds one
    // number of each kind the encoder treats differently, and a null.
    sidecar.generator = JSONValue(JSONValue::Object{
        {"zeta", JSONValue(JSONValue::Array{JSONValue(3.0), JSONValue(2.5), JSONValue(1e16), JSONValue()})},
        {"alpha", JSONValue(true)}});
    IQSidecar::Expectation expectation;
    expectation.mode = "nfm";
    expectation.offsetHz = -12500;
    expectation.bandwidthHz = 12500;
    expectation.audio = IQSidecar::Expectation::Audio{1000.0, 20.0};
    expectation.meter = IQSidecar::Expectation::Meter{-30.0, true};
    sidecar.expect = std::vector{expectation};
    sidecar.metadata = std::map<std::string, std::string>{{"mode", "nfm"}, {"b", "2"}};
    return sidecar;
}

TEST(IQSidecar, EncodingSortsKeysAndWritesWholeNumbersAsIntegers) {
    const std::string text = fullSidecar().encode();
    // Keys are sorted inside each object, so the keys of a nested object stand between their
    // parent and its next sibling: "drift_ppm" and "host_time_ns" come after "anchor" and before
    // "center_hz". The order is by character code, which puts "sample_rate" before "samples"
    // because an underscore sorts below the letter s.
    const std::vector<std::string> order = {"\"anchor\"",
                                            "\"drift_ppm\"",
                                            "\"host_time_ns\"",
                                            "\"center_hz\"",
                                            "\"created_at_ns\"",
                                            "\"description\"",
                                            "\"expect\"",
                                            "\"audio\"",
                                            "\"min_snr_db\"",
                                            "\"tone_hz\"",
                                            "\"bandwidth_hz\"",
                                            "\"meter\"",
                                            "\"power_dbfs_min\"",
                                            "\"squelch_open\"",
                                            "\"mode\"",
                                            "\"offset_hz\"",
                                            "\"format\"",
                                            "\"generator\"",
                                            "\"alpha\"",
                                            "\"zeta\"",
                                            "\"label\"",
                                            "\"metadata\"",
                                            "\"b\"",
                                            "\"sample_rate\"",
                                            "\"samples\""};
    std::size_t last = 0;
    for (const auto& key : order) {
        // Each search starts where the last key was found, so a key that appears only earlier in
        // the text counts as missing. The quotes in the keys keep one name from matching inside a
        // longer one.
        const auto at = text.find(key, last);
        ASSERT_NE(at, std::string::npos) << key << " out of order in\n" << text;
        last = at;
    }
    // The newline and two spaces are the indentation of a top-level member.
    EXPECT_NE(text.find("\n  \"anchor\""), std::string::npos) << "one member per line";

    // The encoded text is parsed again with the JSON library, which keeps integers and floats
    // apart and so shows how each number was written.
    const auto generator = nlohmann::json::parse(text)["generator"]["zeta"];
    EXPECT_TRUE(generator[0].is_number_integer());
    EXPECT_EQ(generator[0].get<int>(), 3);
    EXPECT_TRUE(generator[1].is_number_float());
    // 1e16 is whole too, yet it stays a float. It lies above 2^53, or 9007199254740992, past which
    // a double no longer holds every integer.
    EXPECT_TRUE(generator[2].is_number_float());
    EXPECT_TRUE(generator[3].is_null());
    // The first and the last "null" are the same one, so there is exactly one.
    EXPECT_EQ(text.find("null"), text.rfind("null")) << "only the generator's null element";
}

TEST(IQSidecar, SaveRoundTripsKnownMembersAndDropsOthers) {
    TempDir dir;
    // Two members here are unknown, one at the top level and one inside the anchor. The generator
    // and metadata have free-form keys, so nothing in those may be lost.
    writeFile(dir / "rec.json",
              R"({"format": "cf32", "sample_rate": 48000, "center_hz": 1, "recording": 1,
        "anchor": {"host_time_ns": 1, "drift_ppm": 0.5, "capture_id": "x"},
        "generator": {"tool": "synth", "args": [1, null, {"k": 2.5}]},
        "metadata": {"mode": "am", "site": "roof"}})");
    const IQSidecar loaded = IQSidecar::load(dir / "rec");
    // save takes the full file name, while load takes a stem and finds the .json itself.
    loaded.save(dir / "copy.json");
    const std::string saved = testing::readFile(dir / "copy.json");
    EXPECT_EQ(saved.find("recording"), std::string::npos);
    EXPECT_EQ(saved.find("capture_id"), std::string::npos);
    const IQSidecar reloaded = IQSidecar::load(dir / "copy");
    // The files differ, since the unknown members are gone, but the values in memory must not:
    // what load ignores takes no part in equality.
    EXPECT_EQ(reloaded, loaded);
    EXPECT_EQ(std::hash<JSONValue>{}(*reloaded.generator), std::hash<JSONValue>{}(*loaded.generator));

    // The baseline adds what the document above lacks: expectations, a negative time stamp and a
    // number as large as 1e16.
    const IQSidecar full = fullSidecar();
    full.save(dir / "full.json");
    EXPECT_EQ(IQSidecar::load(dir / "full"), full);
}

TEST(IQSidecar, NonFiniteNumbersFailBeforeAnythingIsWritten) {
    TempDir dir;
    // Stands in for an earlier sidecar, which a failed save must leave as it was.
    writeFile(dir / "rec.json", "old");
    // JSON has no spelling for NaN or infinity. Each copy hides one in a different place: the
    // anchor, the free-form generator, and an optional inside an expectation.
    const auto sidecars = [] {
        std::vector<IQSidecar> list(3, fullSidecar());
        list[0].anchor->driftPpm = NAN;
        list[1].generator = JSONValue(JSONValue::Array{JSONValue(INFINITY)});
        list[2].expect->front().audio->toneHz = NAN;
        return list;
    }();
    for (const auto& sidecar : sidecars) {
        const auto error = errorOf([&] { sidecar.save(dir / "rec.json"); });
        ASSERT_TRUE(error);
        // The value is at fault, but it comes to light while saving, so it carries the code of a
        // write failure and names the file that was to be written.
        EXPECT_EQ(error->code(), "DEVICE_IO");
        EXPECT_EQ(error->message().rfind("cannot write sidecar: ", 0), 0u) << error->message();
        EXPECT_EQ(error->target(), dir / "rec.json");
    }
    EXPECT_EQ(testing::readFile(dir / "rec.json"), "old");
    // Counts the directory's entries. A temporary file left behind by one of the three failed
    // saves would make it more than one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(JSONValue, EqualityAndHashIgnoreHowNumbersWereWritten) {
    const auto a = IQSidecar::decode(
        R"({"format": "cf32", "sample_rate": 1000, "center_hz": 1,
        "generator": {"n": 3, "m": [1, 2]}})");
    const auto b = IQSidecar::decode(
        R"({"format": "cf32", "sample_rate": 1000, "center_hz": 1,
        "generator": {"m": [1.0, 2], "n": 3.0}})");
    // The two generators differ in spelling only: 3 against 3.0, 1 against 1.0, and the keys
    // swapped.
    EXPECT_EQ(*a.generator, *b.generator);
    // Equal values must hash alike, or an unordered container would not find one by the other.
    EXPECT_EQ(std::hash<JSONValue>{}(*a.generator), std::hash<JSONValue>{}(*b.generator));
    // Numbers are compared by value, but kinds stay apart: 1 is not true, and null is not 0.
    EXPECT_NE(JSONValue(1.0), JSONValue(true));
    EXPECT_NE(JSONValue(), JSONValue(0.0));
}

TEST(IQSidecar, HashesAgreeWithEqualityOverEveryField) {
    using Edit = void (*)(IQSidecar&);
    // Each edit makes a sidecar unequal to the full one; its hash must move too.
    const struct {
        const char* field;
        // The lambdas capture nothing and so convert to plain function pointers, which lets one
        // table hold them all.
        Edit edit;
    } changed[] = {
        {"format", [](IQSidecar& s) { s.format = "cu8"; }},
        {"sampleRate", [](IQSidecar& s) { ++s.sampleRate; }},
        {"centerHz", [](IQSidecar& s) { ++s.centerHz; }},
        {"samples absent", [](IQSidecar& s) { s.samples.reset(); }},
        {"samples", [](IQSidecar& s) { s.samples = 13; }},
        {"createdAtNs absent", [](IQSidecar& s) { s.createdAtNs.reset(); }},
        {"createdAtNs", [](IQSidecar& s) { s.createdAtNs = 3; }},
        {"anchor absent", [](IQSidecar& s) { s.anchor.reset(); }},
        {"anchor.hostTimeNs", [](IQSidecar& s) { s.anchor->hostTimeNs = 6; }},
        {"anchor.driftPpm", [](IQSidecar& s) { s.anchor->driftPpm = -0.25; }},
        {"description absent", [](IQSidecar& s) { s.description.reset(); }},
        {"description", [](IQSidecar& s) { s.description = "other"; }},
        {"label absent", [](IQSidecar& s) { s.label.reset(); }},
        {"label", [](IQSidecar& s) { s.label = "bench"; }},
        {"generator absent", [](IQSidecar& s) { s.generator.reset(); }},
        {"generator null", [](IQSidecar& s) { s.generator = JSONValue(); }},
        {"generator",
         [](IQSidecar& s) {
             s.generator = JSONValue(JSONValue::Object{{"alpha", JSONValue(false)}});
         }},
        {"expect absent", [](IQSidecar& s) { s.expect.reset(); }},
        {"expect empty", [](IQSidecar& s) { s.expect->clear(); }},
        {"expect twice", [](IQSidecar& s) { s.expect->push_back(s.expect->front()); }},
        {"expect.mode", [](IQSidecar& s) { s.expect->front().mode = "am"; }},
        {"expect.offsetHz", [](IQSidecar& s) { s.expect->front().offsetHz = 12500; }},
        {"expect.bandwidthHz absent", [](IQSidecar& s) { s.expect->front().bandwidthHz.reset(); }},
        {"expect.bandwidthHz", [](IQSidecar& s) { s.expect->front().bandwidthHz = 6250; }},
        {"expect.audio absent", [](IQSidecar& s) { s.expect->front().audio.reset(); }},
        {"expect.audio.toneHz absent", [](IQSidecar& s) { s.expect->front().audio->toneHz.reset(); }},
        {"expect.audio.toneHz", [](IQSidecar& s) { s.expect->front().audio->toneHz = 1001.0; }},
        {"expect.audio.minSnrDb absent", [](IQSidecar& s) { s.expect->front().audio->minSnrDb.reset(); }},
        {"expect.audio.minSnrDb", [](IQSidecar& s) { s.expect->front().audio->minSnrDb = 21.0; }},
        {"expect.meter absent", [](IQSidecar& s) { s.expect->front().meter.reset(); }},
        {"expect.meter.powerDbfsMin absent",
         [](IQSidecar& s) { s.expect->front().meter->powerDbfsMin.reset(); }},
        {"expect.meter.powerDbfsMin", [](IQSidecar& s) { s.expect->front().meter->powerDbfsMin = -31.0; }},
        {"expect.meter.squelchOpen absent",
         [](IQSidecar& s) { s.expect->front().meter->squelchOpen.reset(); }},
        {"expect.meter.squelchOpen", [](IQSidecar& s) { s.expect->front().meter->squelchOpen = false; }},
        {"metadata absent", [](IQSidecar& s) { s.metadata.reset(); }},
        {"metadata empty", [](IQSidecar& s) { s.metadata->clear(); }},
        {"metadata key", [](IQSidecar& s) { s.metadata->erase("b"), s.metadata->emplace("c", "2"); }},
        {"metadata value", [](IQSidecar& s) { s.metadata->at("b") = "3"; }},
    };
    // std::hash itself does not promise different results for unequal values. The inputs here are
    // fixed, so the inequality below works as a check that each field feeds the hash. A new field
    // needs its own row to be covered.
    const std::hash<IQSidecar> hash;
    const IQSidecar full = fullSidecar();
    for (const auto& c : changed) {
        IQSidecar other = full;
        c.edit(other);
        // Checked first, because an edit that changed nothing would make the hash comparison
        // meaningless.
        ASSERT_NE(other, full) << c.field;
        EXPECT_NE(hash(other), hash(full)) << c.field;
    }

    // A present optional holding its type's zero value is not the absent one.
    const Edit none = [](IQSidecar&) {};
    // The 1 is a vector size: it makes a list of one default expectation. Rows about members of an
    // expectation need this on the absent side; otherwise the pair would also differ in whether
    // the list exists.
    const Edit oneExpectation = [](IQSidecar& s) { s.expect.emplace(1); };
    // emplace returns the new value, so the calls chain down to the nested optional.
    const Edit oneMeter = [](IQSidecar& s) { s.expect.emplace(1).front().meter.emplace(); };
    // Each row builds two sidecars that differ in one optional, absent in one and present in the
    // other. For "expect.bandwidthHz 0" both have one expectation, and only the second has a
    // bandwidth, of 0.
    const struct {
        const char* field;
        Edit absent;
        Edit present;
    } present[] = {
        {"samples 0", none, [](IQSidecar& s) { s.samples = 0; }},
        {"createdAtNs 0", none, [](IQSidecar& s) { s.createdAtNs = 0; }},
        {"anchor default", none, [](IQSidecar& s) { s.anchor = IQSidecar::Anchor{}; }},
        {"description empty", none, [](IQSidecar& s) { s.description = ""; }},
        {"label empty", none, [](IQSidecar& s) { s.label = ""; }},
        {"generator null", none, [](IQSidecar& s) { s.generator = JSONValue(); }},
        {"expect empty", none, [](IQSidecar& s) { s.expect.emplace(); }},
        {"metadata empty", none, [](IQSidecar& s) { s.metadata.emplace(); }},
        {"expect.bandwidthHz 0", oneExpectation,
         [](IQSidecar& s) { s.expect.emplace(1).front().bandwidthHz = 0; }},
        {"expect.audio empty", oneExpectation,
         [](IQSidecar& s) { s.expect.emplace(1).front().audio.emplace(); }},
        {"expect.audio.toneHz 0", [](IQSidecar& s) { s.expect.emplace(1).front().audio.emplace(); },
         [](IQSidecar& s) { s.expect.emplace(1).front().audio.emplace().toneHz = 0.0; }},
        {"expect.meter empty", oneExpectation, oneMeter},
        {"expect.meter.squelchOpen false", oneMeter,
         [](IQSidecar& s) { s.expect.emplace(1).front().meter.emplace().squelchOpen = false; }},
    };
    // The optionals are left unset here, unlike in the full sidecar, so each row decides alone
    // what is present.
    IQSidecar bare;
    bare.sampleRate = 48000;
    for (const auto& c : present) {
        IQSidecar without = bare;
        IQSidecar with = bare;
        c.absent(without);
        c.present(with);
        ASSERT_NE(with, without) << c.field;
        // A hash that mixed in only the value, with 0 for an absent one, would give both sides the
        // same result. Whether the optional is filled has to go in as well.
        EXPECT_NE(hash(with), hash(without)) << c.field;
    }

    // Values == calls equal hash alike: each edit puts -0 in one copy and +0 in the other.
    const struct {
        const char* field;
        // The zero is a parameter so that the same edit runs on both copies and the sign is their
        // only difference.
        void (*edit)(IQSidecar&, double zero);
    } alike[] = {
        {"a copy", [](IQSidecar&, double) {}},
        {"anchor.driftPpm", [](IQSidecar& s, double zero) { s.anchor->driftPpm = zero; }},
        {"expect.audio.toneHz", [](IQSidecar& s, double zero) { s.expect->front().audio->toneHz = zero; }},
        {"expect.audio.minSnrDb",
         [](IQSidecar& s, double zero) { s.expect->front().audio->minSnrDb = zero; }},
        {"expect.meter.powerDbfsMin",
         [](IQSidecar& s, double zero) { s.expect->front().meter->powerDbfsMin = zero; }},
        {"generator", [](IQSidecar& s, double zero) { s.generator = JSONValue(zero); }},
    };
    for (const auto& c : alike) {
        IQSidecar left = full;
        IQSidecar right = full;
        // -0.0 == 0.0 holds, but the bits differ, so a hash taken straight from the bits of a
        // double would split equal values. The first row changes nothing and checks that a plain
        // copy hashes like its source.
        c.edit(left, -0.0);
        c.edit(right, 0.0);
        ASSERT_EQ(left, right) << c.field;
        EXPECT_EQ(hash(left), hash(right)) << c.field;
        // The nested types have hashes of their own, checked here directly so that a fault shows
        // at its own level. Taking the front and the optionals without a check relies on the full
        // baseline: no edit in this table empties them.
        const auto& l = left.expect->front();
        const auto& r = right.expect->front();
        EXPECT_EQ(std::hash<IQSidecar::Anchor>{}(*left.anchor), std::hash<IQSidecar::Anchor>{}(*right.anchor))
            << c.field;
        EXPECT_EQ(std::hash<IQSidecar::Expectation>{}(l), std::hash<IQSidecar::Expectation>{}(r)) << c.field;
        EXPECT_EQ(std::hash<IQSidecar::Expectation::Audio>{}(*l.audio),
                  std::hash<IQSidecar::Expectation::Audio>{}(*r.audio))
            << c.field;
        EXPECT_EQ(std::hash<IQSidecar::Expectation::Meter>{}(*l.meter),
                  std::hash<IQSidecar::Expectation::Meter>{}(*r.meter))
            << c.field;
    }
}

} // namespace
} // namespace corvane::engine
