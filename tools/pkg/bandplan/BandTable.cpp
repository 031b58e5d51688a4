/*
 * Holds the built-in band plan: a table of bands in ascending order of their lower edge and a
 * second table of groups, which join several bands into one service. Compact rows and small
 * formulas are expanded into channels once, on the first use of each table, and the tables are
 * read-only from then on. The accessors return references or copies of them, and the walks over
 * channels and aliases go through the bands first, then the groups. A band and its group are tied
 * together by alias text alone, so the strings on both sides must stay equal.
 */
#include "pkg/bandplan/BandTable.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <map>
#include <set>

namespace corvane::tools::bandplan {

namespace {

struct numbered {
    int n;
    uint64_t hz;
    std::string note;
};

// One marine channel before expansion. A coastHz of 0 means a single frequency and yields one
// Channel; any other value yields two.
struct marineRow {
    std::string name;
    uint64_t shipHz = 0;
    uint64_t coastHz = 0;
    std::string note;
    std::string decoder;
    std::string alias;
};

// Mode and bandwidth are left at their defaults, so the channels take the band's. The prefix keeps
// the alias distinct where a bare number would not be: channel 9 of "cb" is named "9" and has the
// alias "cb9".
std::vector<Channel> numberedPlan(const std::string& prefix, const std::vector<numbered>& rows) {
    std::vector<Channel> out;
    for (const auto& r : rows) {
        Channel c;
        c.Name = std::to_string(r.n);
        c.Aliases = {prefix + std::to_string(r.n)};
        c.Hz = r.hz;
        c.Note = r.note;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Channel> expandMarine(const std::vector<marineRow>& rows) {
    std::vector<Channel> out;
    for (const auto& r : rows) {
        Channel ship;
        ship.Name = r.name;
        // Names such as "22A" carry a capital, while aliases are kept as lower-case words.
        ship.Aliases = {"marine" + LowerASCII(r.name)};
        if (!r.alias.empty()) {
            ship.Aliases.push_back(r.alias);
        }
        ship.Hz = r.shipHz;
        ship.Note = r.note;
        ship.Decoder = r.decoder;
        if (r.coastHz == 0) {
            out.push_back(std::move(ship));
            continue;
        }
        // The suffix is added only for a pair, so a channel with one frequency keeps its plain
        // note.
        ship.Note += ", ship side";
        out.push_back(std::move(ship));
        // Built from r because ship has just been moved from. The coast side gets neither the
        // extra alias nor the decoder, so those stay with the ship side.
        Channel coast;
        coast.Name = r.name + " coast";
        coast.Aliases = {"marine" + LowerASCII(r.name) + "-coast"};
        coast.Hz = r.coastHz;
        coast.Note = r.note + ", coast side";
        out.push_back(std::move(coast));
    }
    return out;
}

std::vector<numbered> cbRows() {
    // Listed in channel order, which is not frequency order: channels 23, 24 and 25 are 27255,
    // 27235 and 27245 kHz. The spacing has gaps too, as from 26985 to 27005, so neither sorting
    // nor a fixed step can replace the list.
    const uint64_t khz[40] = {26965, 26975, 26985, 27005, 27015, 27025, 27035, 27055, 27065, 27075,
                              27085, 27105, 27115, 27125, 27135, 27155, 27165, 27175, 27185, 27205,
                              27215, 27225, 27255, 27235, 27245, 27265, 27275, 27285, 27295, 27305,
                              27315, 27325, 27335, 27345, 27355, 27365, 27375, 27385, 27395, 27405};
    std::vector<numbered> rows;
    for (int n = 1; n <= 40; ++n) {
        std::string note;
        if (n == 9) {
            note = "emergencies and traveller assistance";
        } else if (n == 19) {
            note = "the highway channel, by custom";
        }
        // Channel n sits at index n - 1, and the factor turns kHz into Hz: channel 9 is 27065 *
        // 1000 = 27065000.
        rows.push_back({n, khz[n - 1] * 1000, note});
    }
    return rows;
}

std::vector<marineRow> marineRows() {
    // This order becomes the plan order. A name with the suffix A is a channel of its own beside
    // the plain number.
    static const char* const names[] = {
        "1A",  "1",   "2",   "3",   "4",   "5A", "5",   "6",   "7A",  "7",   "8",   "9",   "10",
        "11",  "12",  "13",  "14",  "15",  "16", "17",  "18A", "18",  "19A", "19",  "20A", "20",
        "21A", "21",  "22A", "22",  "23A", "23", "24",  "25",  "26",  "27",  "28",  "60",  "61",
        "62",  "63A", "63",  "64",  "65A", "65", "66A", "66",  "67",  "68",  "69",  "70",  "71",
        "72",  "73",  "74",  "75",  "76",  "77", "78A", "78",  "79A", "79",  "80A", "80",  "81A",
        "81",  "82A", "82",  "83A", "83",  "84", "85",  "86",  "87",  "88",  "87B", "88B"};
    // Looked up by the full name, not the number: "1" gets a coast side and "1A" does not, though
    // both have the same ship frequency.
    static const std::set<std::string> duplex = {
        "1",  "2",  "3",  "4",  "5",  "7",  "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28",
        "60", "61", "62", "63", "64", "65", "66", "78", "79", "80", "81", "82", "83", "84", "85", "86"};
    std::map<std::string, std::string> notes;
    // A name listed in two calls would keep the text of the later one.
    auto note = [&notes](std::initializer_list<const char*> ns, const char* text) {
        for (const char* n : ns) {
            notes[n] = text;
        }
    };
    note({"1",  "2",  "3",  "4",  "5",  "7",  "18", "19", "21", "22", "23", "60",
          "61", "62", "63", "64", "65", "66", "78", "79", "80", "81", "82", "83"},
         "port operations and public correspondence, ITU");
    note({"24", "25", "26", "27", "28", "84", "85", "86", "87"}, "public correspondence (marine operator)");
    note({"20", "20A", "65A", "66A", "73", "74"}, "port operations");
    note({"1A", "63A"}, "port operations and VTS, New Orleans and the lower Mississippi");
    note({"5A"}, "port operations and VTS, Houston, New Orleans and Seattle");
    note({"6"}, "intership safety");
    note({"7A", "10", "18A", "19A"}, "commercial");
    note({"8", "88"}, "commercial, intership only");
    note({"9"}, "boater calling, commercial and non-commercial");
    note({"11"}, "commercial; VTS in some areas");
    note({"12", "14"}, "port operations; VTS in some areas");
    note({"13"}, "bridge-to-bridge navigation safety");
    note({"15"}, "environmental, receive only");
    note({"16"}, "distress, safety and calling");
    note({"17"}, "state and local government maritime control");
    note({"21A", "23A", "83A"}, "US Coast Guard only");
    note({"22A"}, "Coast Guard liaison and maritime safety broadcasts");
    note({"67"}, "commercial; bridge-to-bridge on the lower Mississippi");
    note({"68", "69", "71", "78A"}, "non-commercial");
    note({"70"}, "digital selective calling, no voice");
    note({"72"}, "non-commercial, intership only");
    note({"75", "76"}, "port operations, low power, beside channel 16, ITU");
    note({"77"}, "port operations, intership only");
    note({"79A", "80A"}, "commercial; non-commercial on the Great Lakes");
    note({"81A"}, "US government only, environmental protection");
    note({"82A"}, "US government only");
    note({"87B"}, "AIS 1");
    note({"88B"}, "AIS 2");

    std::vector<marineRow> rows;
    for (const char* name : names) {
        marineRow r;
        r.name = name;
        // The lookup needs an exact name; one without a note would quietly get an empty string, so
        // a new entry in names needs a note above.
        r.note = notes[name];
        // These two must be caught before the formula, which would drop the B and give 157.375 MHz
        // for 87. Their frequencies are that result plus 4.6 MHz, the coast side alone, stored in
        // shipHz so that each expands to one channel.
        if (r.name == "87B") {
            r.shipHz = 161975000;
            r.decoder = "ais";
            r.alias = "ais1";
        } else if (r.name == "88B") {
            r.shipHz = 162025000;
            r.decoder = "ais";
            r.alias = "ais2";
        } else {
            // stoi stops at the letter, so "22A" gives 22. Channels up to 28 count from 156.000
            // MHz and those from 60 up from 156.025 MHz, both in 50 kHz steps: 16 is 156.800 MHz
            // and 60 is 156.025 MHz. The list has no numbers between 28 and 60, where the second
            // formula would wrap below zero in the unsigned subtraction.
            const int n = std::stoi(r.name);
            r.shipHz = n <= 28 ? 156000000 + 50000ull * n : 156025000 + 50000ull * (n - 60);
        }
        if (duplex.count(r.name) != 0) {
            // The coast side lies 4.6 MHz above the ship side: channel 1 pairs 156.050 with
            // 160.650 MHz.
            r.coastHz = r.shipHz + 4600000;
        }
        if (r.name == "16") {
            // The bare word is also the first alias of the marine band, so it names both the band
            // and its calling channel.
            r.alias = "marine";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Leaves Mode unspecified, and bw at 0 unless given, so a channel follows its band except where a
// row says otherwise.
Channel ch(std::string name, std::vector<std::string> aliases, uint64_t hz, uint32_t bw = 0,
           std::string note = "", std::string decoder = "") {
    Channel c;
    c.Name = std::move(name);
    c.Aliases = std::move(aliases);
    c.Hz = hz;
    c.BandwidthHz = bw;
    c.Note = std::move(note);
    c.Decoder = std::move(decoder);
    return c;
}

// Does not set Parts; a group has to add them to the result afterwards. Frequencies, bandwidth and
// step are all in Hz.
Band band(std::string name, std::vector<std::string> aliases, uint64_t lo, uint64_t hi, v1::DemodMode mode,
          uint32_t bw, uint32_t step, std::string note, std::vector<Channel> channels = {}) {
    Band b;
    b.Name = std::move(name);
    b.Aliases = std::move(aliases);
    b.MinHz = lo;
    b.MaxHz = hi;
    b.Mode = mode;
    b.BandwidthHz = bw;
    b.StepHz = step;
    b.Note = std::move(note);
    b.Channels = std::move(channels);
    return b;
}

std::vector<Channel> gmrsPlan() {
    std::vector<Channel> out;
    // Channels 1 to 7; channels 8 to 14 reuse these values 5 MHz higher, so channel 8 is 467.5625
    // MHz.
    const uint64_t low[7] = {462562500, 462587500, 462612500, 462637500, 462662500, 462687500, 462712500};
    for (int n = 1; n <= 7; ++n) {
        const std::string s = std::to_string(n);
        out.push_back(ch("ch" + s, {"ch" + s, "gmrs" + s, s}, low[n - 1], 0, "simplex, shared with FRS"));
    }
    for (int n = 8; n <= 14; ++n) {
        const std::string s = std::to_string(n);
        out.push_back(ch("ch" + s, {"ch" + s, "gmrs" + s, s}, low[n - 8] + 5000000, 0, "simplex, low power"));
    }
    for (int n = 15; n <= 22; ++n) {
        const std::string s = std::to_string(n);
        const std::string slot = std::to_string(n - 14);
        // Channel 15 is 462.550 MHz with slot 1 and the further alias "ch23"; channel 22 is
        // 462.725 MHz with slot 8 and "ch30". Hz holds the output alone, and the input 5 MHz up
        // appears just in the note.
        out.push_back(ch("ch" + s,
                         {"ch" + s, "gmrs" + s, s, "rpt" + slot, s + "rp", "ch" + std::to_string(n + 8)},
                         462550000 + 25000ull * (n - 15), 0,
                         "repeater slot " + slot + " output (input +5 MHz) or simplex"));
    }
    return out;
}

std::vector<Band> buildBands() {
    const std::string ham = "amateur radio, ";
    std::vector<Band> t;
    t.push_back(band("AM broadcast", {"am", "mw", "ambcast"}, 530000, 1700000, v1::AM, 10000, 10000,
                     "medium-wave broadcast stations"));
    // The sideband in the note is text for the reader; the mode itself stays unspecified so that
    // it follows the frequency. The other HF amateur bands are entered the same way.
    t.push_back(band("160 m amateur", {"160m"}, 1800000, 2000000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "LSB voice"));
    t.push_back(band("80 m amateur", {"80m"}, 3500000, 4000000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "LSB voice"));
    t.push_back(band("40 m amateur", {"40m"}, 7000000, 7300000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "LSB voice"));
    t.push_back(band("20 m amateur", {"20m"}, 14000000, 14350000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "USB voice"));
    t.push_back(band("15 m amateur", {"15m"}, 21000000, 21450000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "USB voice"));
    t.push_back(band("CB", {"cb", "citizens"}, 26965000, 27405000, v1::AM, 10000, 10000,
                     "citizens band, channel 1 to 40", numberedPlan("cb", cbRows())));
    t.push_back(band("10 m amateur", {"10m"}, 28000000, 29700000, v1::DEMOD_MODE_UNSPECIFIED, 2800, 1000,
                     ham + "USB voice"));
    t.push_back(band("6 m amateur", {"6m"}, 50000000, 54000000, v1::NFM, 12500, 10000,
                     ham + "FM voice and repeaters; USB below 50.3"));
    t.push_back(band("FM broadcast", {"fm", "fmbcast", "broadcast"}, 87500000, 108000000, v1::WFM, 200000,
                     200000, "wideband FM radio stations"));
    t.push_back(band(
        "airband", {"air", "aviation"}, 118000000, 137000000, v1::AM, 10000, 25000,
        "aircraft and towers, AM voice",
        {ch("guard", {"guard", "aircraft-guard", "121.5"}, 121500000, 0, "aviation emergency frequency")}));
    t.push_back(band("2 m amateur", {"2m"}, 144000000, 148000000, v1::NFM, 12500, 5000,
                     ham + "FM voice and repeaters",
                     {ch("aprs", {"aprs"}, 144390000, 0, "APRS packet, North America", "aprs"),
                      ch("calling", {"calling", "2m-calling", "simplex"}, 146520000, 0,
                         "national simplex calling frequency")}));
    // The 60 kHz step lands on the three channels, 151.820, 151.880 and 151.940 MHz, when counted
    // from the first of them. The channels themselves are listed in the MURS group.
    t.push_back(band("MURS 151 MHz", {"murs-151"}, 151810000, 151950000, v1::NFM, 11250, 60000,
                     "MURS channels 1 to 3, licence-free, 11.25 kHz wide"));
    // The edges are the outer sides of the two 20 kHz channels: 154.570 - 0.010 and 154.600 +
    // 0.010 MHz.
    t.push_back(band("MURS 154 MHz", {"murs-154"}, 154560000, 154610000, v1::NFM, 20000, 30000,
                     "MURS channels 4 and 5, licence-free, 20 kHz wide"));
    // The upper edge is exactly the frequency of 88B. Both ends belong to the band, so lowering it
    // would leave that channel outside.
    t.push_back(band("marine VHF", {"marine", "vhf"}, 156000000, 162025000, v1::NFM, 12500, 25000,
                     "ship and coast stations; channel 16 is 156.800", expandMarine(marineRows())));
    // WX numbers do not follow frequency: WX1 is the highest at 162.550 MHz and WX2 the lowest at
    // 162.400 MHz.
    t.push_back(band("NOAA weather", {"noaa", "weather", "wx"}, 162400000, 162550000, v1::NFM, 12500, 25000,
                     "continuous weather broadcasts, WX1 to WX7",
                     {ch("WX1", {"wx1", "noaa1", "noaa", "weather"}, 162550000, 0, "", "same"),
                      ch("WX2", {"wx2", "noaa2"}, 162400000, 0, "", "same"),
                      ch("WX3", {"wx3", "noaa3"}, 162475000, 0, "", "same"),
                      ch("WX4", {"wx4", "noaa4"}, 162425000, 0, "", "same"),
                      ch("WX5", {"wx5", "noaa5"}, 162450000, 0, "", "same"),
                      ch("WX6", {"wx6", "noaa6"}, 162500000, 0, "", "same"),
                      ch("WX7", {"wx7", "noaa7"}, 162525000, 0, "", "same")}));
    t.push_back(band("1.25 m amateur", {"1.25m"}, 222000000, 225000000, v1::NFM, 12500, 20000,
                     ham + "FM voice and repeaters"));
    t.push_back(band("70 cm amateur", {"70cm"}, 420000000, 450000000, v1::NFM, 12500, 12500,
                     ham + "FM voice and repeaters"));
    // No channels are given here or for the 467 MHz half, which sends planOwner to the GMRS group.
    // A plan added to either half would hide the group's 22 channels from it.
    t.push_back(
        band("GMRS 462 MHz", {"gmrs-462", "gmrs-out", "gmrs-outputs", "gmrs-simplex"}, 462537500, 462737500,
             v1::NFM, 20000, 12500,
             "GMRS/FRS channels 1 to 7 and 15 to 22: simplex and the repeater outputs -- scan here to find a "
             "repeater's transmit"));
    t.push_back(band(
        "GMRS 467 MHz", {"gmrs-467", "gmrs-in", "gmrs-inputs"}, 467537500, 467737500, v1::NFM, 20000, 12500,
        "GMRS/FRS channels 8 to 14 (low power) and the repeater inputs, the uplink a radio transmits to "
        "a repeater"));
    return t;
}

std::vector<Band> buildGroups() {
    std::vector<Band> g;
    // The range covers both halves and the gap of nearly 5 MHz between them, so a frequency inside
    // it need not belong to the service.
    Band gmrs =
        band("GMRS", {"gmrs", "frs"}, 462537500, 467737500, v1::NFM, 20000, 12500,
             "GMRS/FRS, the whole service: both halves 5 MHz apart; scan sweeps it, a picture or a watch "
             "takes gmrs-462 or gmrs-467",
             gmrsPlan());
    // Must equal the first alias of each member band, since planOwner compares nothing else.
    // Filling the list is also what makes IsGroup() true.
    gmrs.Parts = {"gmrs-462", "gmrs-467"};
    g.push_back(std::move(gmrs));
    // The channels state their own widths because the halves differ: the group's 11250 Hz suits
    // channels 1 to 3, while 4 and 5 use 20000 Hz.
    Band murs =
        band("MURS", {"murs"}, 151810000, 154610000, v1::NFM, 11250, 30000,
             "MURS, the whole service: three channels near 151.9 MHz and two near 154.6 MHz; scan sweeps it, "
             "a picture or a watch takes murs-151 or murs-154",
             {ch("1", {"murs1"}, 151820000, 11250), ch("2", {"murs2"}, 151880000, 11250),
              ch("3", {"murs3"}, 151940000, 11250), ch("4", {"murs4"}, 154570000, 20000),
              ch("5", {"murs5"}, 154600000, 20000)});
    murs.Parts = {"murs-151", "murs-154"};
    g.push_back(std::move(murs));
    return g;
}

} // namespace

const std::vector<Band>& bandTable() {
    // Built on the first call, which C++ guarantees to happen once even with several threads. The
    // build functions must not come back to their own table, as Band::Plan can do for the groups,
    // because re-entering a static's initialisation is undefined.
    static const std::vector<Band> t = buildBands();
    return t;
}

const std::vector<Band>& groupTable() {
    static const std::vector<Band> t = buildGroups();
    return t;
}

// Returns a copy the caller may change without touching the shared table. Groups are not in it;
// BandGroups gives those.
std::vector<Band> Bands() {
    return bandTable();
}
std::vector<Band> BandGroups() {
    return groupTable();
}

// A member band without a plan contributes nothing, so the GMRS and MURS channels are visited
// once, with the group as their band. The references point into the static tables and stay valid
// after the visit.
void eachChannel(const std::function<void(const Channel&, const Band&)>& visit) {
    for (const auto* table : {&bandTable(), &groupTable()}) {
        for (const Band& b : *table) {
            for (const Channel& c : b.Channels) {
                visit(c, b);
            }
        }
    }
}

// Joins the first aliases in table order, from "am" through the bands to "gmrs, murs" at the end.
// The separator goes in front of each entry but the first, so skipped bands leave no stray comma.
std::string bandAliases() {
    std::string out;
    for (const auto* table : {&bandTable(), &groupTable()}) {
        for (const Band& b : *table) {
            if (b.Aliases.empty()) {
                continue;
            }
            if (!out.empty()) {
                out += ", ";
            }
            out += b.Aliases.front();
        }
    }
    return out;
}

std::vector<Channel> Band::Plan() const {
    return planOwner().Channels;
}

// Gives the band whose Channels apply, as a copy. For "murs-151" the list is empty and the MURS
// group names that alias in its Parts, so the group comes back; marine VHF has its own channels
// and returns itself. A band with no plan that no group lists also returns itself, and Plan() is
// then empty.
Band Band::planOwner() const {
    if (Channels.empty() && !Aliases.empty()) {
        for (const Band& g : groupTable()) {
            for (const auto& p : g.Parts) {
                if (p == Aliases.front()) {
                    return g;
                }
            }
        }
    }
    return *this;
}

} // namespace corvane::tools::bandplan
