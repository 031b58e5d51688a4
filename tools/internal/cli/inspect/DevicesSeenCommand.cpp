/*
 * Lists the transmitters heard in stored records by fetching those records from the daemon page by
 * page, folding them into a registry on the client, joining the rows with the local labels file
 * and printing a table or JSON. Control runs from the command's Run lambda into runDevicesSeen,
 * which reads the clock once and passes that instant to the fold, the quiet filter and the
 * printers, so the ages within one run agree with each other. Rows travel as bare pointers
 * obtained from the fold's registry, so the fold has to stay in scope until printing is done.
 */
#include "internal/cli/inspect/DevicesSeenCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Completion.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"

#include <ostream>
#include <set>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// A missing time becomes 0, so first_ns and last_ns read 0 in the JSON when the time is unknown.
int64_t unixNs(const records::MaybeWall& t) {
    if (!t) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
}

} // namespace

// Repeats one query with the same protocol and lower bound, moving only the upper bound back,
// until a page arrives that is not truncated. A failed query discards what was folded so far and
// returns the error, whereas a scan that cannot go further back returns the partial fold with
// complete set to false.
Result<DevicesFold> foldKeptRecords(const Context& ctx, Client& client, const std::string& protocol,
                                    std::chrono::nanoseconds since, WallTime now) {
    DevicesFold fold;
    v1::RecordQuery query;
    query.set_protocol(protocol);
    // Zero leaves the lower bound unset. With 24h the bound is now minus 24 hours, and it stays
    // put for later pages because now is not read again.
    if (since > std::chrono::nanoseconds::zero()) {
        query.set_since_ns(unixNs(now - std::chrono::duration_cast<WallTime::duration>(since)));
    }
    std::set<std::string> seen;
    // Anchors accumulate over the pages, so a record can also be dated with an anchor that came
    // with an earlier page.
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> anchors;
    records::MaybeWall oldest;
    for (int page = 1;; ++page) {
        auto answer = client.QueryRecords(ctx, query);
        if (!answer.ok()) {
            return answer.error();
        }
        // Anchors go in before the records of the same page, because RecordWallTime below needs
        // them to turn those records into wall times.
        for (const auto& a : answer->anchors()) {
            if (a.has_anchor()) {
                fold.registry.Anchor(a);
                *anchors.Add() = a;
            }
        }
        size_t fresh = 0;
        for (const auto& r : answer->records()) {
            // insert reports false for an id already in the set, which is how records repeated by
            // the overlap are skipped. A record with an empty id has nothing to compare and is
            // folded.
            if (!r.record_id().empty() && !seen.insert(r.record_id()).second) {
                continue;
            }
            ++fresh;
            fold.registry.Apply(r);
            // A record that cannot be dated is still folded and counted, but it does not move the
            // bound for the next page.
            if (const auto wall = RecordWallTime(r, anchors); wall && (!oldest || *wall < *oldest)) {
                oldest = wall;
            }
        }
        fold.applied += fresh;
        if (!answer->truncated()) {
            return fold;
        }
        // More matched than one page holds: go on from the oldest time reached, overlapping by a
        // second so that records sharing that time are not lost (the ids already folded are skipped).
        if (fresh == 0 || !oldest || page >= kDevicesSeenPages) {
            // A page without fresh records leaves oldest unchanged, so asking again would repeat
            // the same query, and without any dated record there is no bound to set. The page
            // limit stops a scan that still makes progress.
            fold.complete = false;
            return fold;
        }
        // If the oldest time is 1,700,000,000 s, the next page ends at 1,700,000,001 s.
        query.set_until_ns(unixNs(*oldest) + 1'000'000'000);
    }
}

// Keeps the order of the rows and hands back the same pointers. The comparison is strict: with
// quiet at 48h, a device last heard 50 hours ago is kept and one heard exactly 48 hours ago is
// not.
std::vector<const records::Device*> selectDevices(const std::vector<const records::Device*>& rows,
                                                  std::chrono::nanoseconds quiet, WallTime now) {
    if (quiet <= std::chrono::nanoseconds::zero()) {
        return rows;
    }
    std::vector<const records::Device*> kept;
    for (const records::Device* d : rows) {
        if (d->LastWall && now - *d->LastWall > quiet) {
            kept.push_back(d);
        }
    }
    return kept;
}

std::string deviceAge(const records::MaybeWall& time, WallTime now) {
    if (!time) {
        return "-";
    }
    return ageWord(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *time));
}

nlohmann::ordered_json devicesSnapshot(const std::vector<const records::Device*>& rows,
                                       const LabelMap& labels, WallTime now) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const records::Device* d : rows) {
        const auto label = labels.find(d->DeviceID);
        nlohmann::ordered_json row;
        row["device_id"] = d->DeviceID;
        // A device without a label gets an empty string, so the key is present in every row.
        row["label"] = label == labels.end() ? std::string() : label->second.Name;
        row["protocol"] = d->Protocol;
        row["kind"] = d->Kind;
        row["seen"] = d->Count;
        row["first_ns"] = unixNs(d->FirstWall);
        row["last_ns"] = unixNs(d->LastWall);
        // Fractional seconds, such as 90.5. An unknown last time also gives 0.0, and last_ns being
        // 0 tells that case from a device heard just now.
        row["quiet_s"] = d->LastWall ? std::chrono::duration<double>(now - *d->LastWall).count() : 0.0;
        row["summary"] = d->Summary;
        list.push_back(std::move(row));
    }
    nlohmann::ordered_json out;
    out["devices"] = std::move(list);
    return out;
}

MaybeError printDevicesTable(const App& app, const std::vector<const records::Device*>& rows,
                             const LabelMap& labels, WallTime now, bool quiet) {
    const ui::Style& style = app.Style;
    const std::string absent = style.glyphs().Absent;
    auto cell = [&](const std::string& text) { return text.empty() ? absent : ui::sanitize(text); };
    // The cells below are pushed by index, so a change to this order must be made there too, and
    // each row has to push one cell into each column.
    std::vector<column> cols = {
        makeColumn("DEVICE", 8),  makeColumn("LABEL", 6, 2, true),       makeColumn("PROTOCOL", 0, 3),
        makeColumn("KIND", 0, 1), makeColumn("SEEN", 0, 0, false, true), makeColumn("FIRST"),
        makeColumn("LAST"),       makeColumn("SUMMARY", 12, 1)};
    for (const records::Device* d : rows) {
        const auto label = labels.find(d->DeviceID);
        cols[0].cells.push_back(ui::sanitize(d->DeviceID));
        cols[1].cells.push_back(label == labels.end() ? absent : cell(label->second.Name));
        cols[2].cells.push_back(cell(d->Protocol));
        cols[3].cells.push_back(cell(d->Kind));
        cols[4].cells.push_back(std::to_string(d->Count));
        cols[5].cells.push_back(deviceAge(d->FirstWall, now));
        cols[6].cells.push_back(deviceAge(d->LastWall, now));
        cols[7].cells.push_back(cell(d->Summary));
    }
    ui::Style fitted = style;
    // IsTTY may be unset, so it is tested before it is called. Output that is not a terminal gets
    // width 0, set on a copy so that app.Style keeps its own.
    fitted.width = app.IsTTY && app.IsTTY() ? style.width : 0;
    auto dropped = printColumns(*app.Stdout, fitted, std::move(cols));
    if (!dropped.ok()) {
        return dropped.error();
    }
    // quiet only picks the wording here; the rows were already filtered by the caller.
    if (rows.empty()) {
        *app.Stdout << style.Muted(quiet ? "(nothing has gone quiet within the window)"
                                         : "(no devices seen; corv decode <name> --job keeps records, and "
                                           "devices-seen reads them)")
                    << "\n";
    }
    return flushed(*app.Stdout);
}

// Contacts the daemon before opening the labels file, so when both would fail the user hears about
// the daemon.
MaybeError runDevicesSeen(const Context& ctx, App& app, const std::string& protocol,
                          std::chrono::nanoseconds since, std::chrono::nanoseconds quietSince) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    const WallTime now = std::chrono::system_clock::now();
    auto fold = foldKeptRecords(ctx, **client, protocol, since, now);
    if (!fold.ok()) {
        return app.notRunning(fold.error());
    }
    auto store =
        labels::Store::Open(labels::ResolvePath([&app](const std::string& k) { return app.lookup(k); }));
    if (!store.ok()) {
        return Error::wrap("cannot read the labels file: %w", store.error());
    }
    // The warning goes to stderr, which keeps stdout parseable under --json.
    if (!fold->complete) {
        *app.Stderr << app.ErrStyle.Warn("only the newest " + std::to_string(fold->applied) +
                                         " records could be read; narrow it with --since or --protocol")
                    << "\n";
    }
    const auto rows = selectDevices(fold->registry.Rows(), quietSince, now);
    if (app.JSON) {
        return app.printArray(devicesSnapshot(rows, store->labels(), now));
    }
    return printDevicesTable(app, rows, store->labels(), now, quietSince > std::chrono::nanoseconds::zero());
}

// The lambdas hold app by reference, so the App must outlive the returned command.
CommandPtr newDevicesSeenCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "devices-seen";
    c->GroupID = "looking";
    c->Short = "The transmitters the kept records have heard";
    c->Long =
        "devices-seen is the registry: one row per transmitter the kept records have ever heard (an\n"
        "aircraft, a vessel, a weather sensor, a station), with the name you gave it, how many times it was\n"
        "heard and when it was first and last on the air. It is a fold over what corv decode <name> --job\n"
        "stored, joined with your labels, computed in corv, because the daemon keeps no device table.\n"
        "\n"
        "Rows are newest first. FIRST and LAST are ages derived from the capture's anchors, the way every\n"
        "time in corv is.\n"
        "\n"
        "By default every kept record is scanned, so absence reaches as far back as the store goes; --since\n"
        "bounds the scan to a window. --quiet-since D is the absence question -- which sensors went quiet\n"
        "-- and shows only transmitters not heard within the last D.\n"
        "\n"
        "--json prints a {\"devices\": [...]} object, a client-side shape with no wire message.";
    c->Example = "  corv devices-seen\n"
                 "  corv devices-seen --protocol aprs\n"
                 "  corv devices-seen --quiet-since 48h\n"
                 "  corv devices-seen --json | jq -r '.devices[].device_id'";
    c->Args = NoArgs();
    Flag& protocol = c->AddFlag(
        textFlag("protocol", nullptr, "only this protocol, e.g. aprs ('corv decoders' lists them)"));
    protocol.complete = [&app](Command&, const std::string& prefix) { return completeDecoders(app, prefix); };
    c->AddFlag(
        textFlag("since", nullptr, "only scan records newer than this, e.g. 24h, 2d (default: all kept)"));
    c->AddFlag(
        textFlag("quiet-since", nullptr, "only transmitters not heard within this, e.g. 48h (absence)"));
    c->Run = [&app](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        std::chrono::nanoseconds since{0}, quiet{0};
        // Both flags share one parser through pointers to the two locals. An absent or empty flag
        // leaves its zero, which the fold and the filter read as no limit, while a bad value ends
        // with the usage status and a message that starts with the flag's name.
        for (auto [name, target] : {std::pair{"since", &since}, std::pair{"quiet-since", &quiet}}) {
            const std::string text = cmd.FlagValue(name);
            if (text.empty()) {
                continue;
            }
            auto age = parseAge(text);
            if (!age.ok()) {
                return Error::exit(kExitUsage, std::string("--") + name + " " + age.error().message());
            }
            *target = *age;
        }
        return runDevicesSeen(ctx, app, cmd.FlagValue("protocol"), since, quiet);
    };
    return c;
}

} // namespace corvane::tools::cli
