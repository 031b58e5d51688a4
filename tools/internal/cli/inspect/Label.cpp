/*
 * Reads, sets or removes the name a user has given a transmitter, working on the local labels file
 * without contacting the daemon. The command's Run lambda reduces arguments and flags to a name
 * and a setting flag, runLabel opens the store and does the read or write, and the result is
 * printed as text or as JSON.
 */
#include "internal/cli/inspect/Label.hpp"
#include "internal/cli/shell/parser/Text.hpp"

#include "pkg/labels/Store.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

// An empty protocol is left out, but name is written even when empty, so a reader of the JSON can
// count on that key.
nlohmann::ordered_json labelJSON(const labels::Label& l) {
    nlohmann::ordered_json j;
    j["device_id"] = l.DeviceID;
    j["name"] = l.Name;
    if (!l.Protocol.empty()) {
        j["protocol"] = l.Protocol;
    }
    j["updated_ns"] = l.UpdatedNs;
    return j;
}

} // namespace

// An empty name stands for no label, so removing a label ends with the same hint as looking up an
// unnamed id.
MaybeError printLabel(App& app, const std::string& id, const std::string& name) {
    if (!name.empty()) {
        *app.Stdout << id << "  " << name << "\n";
    } else {
        *app.Stdout << app.Style.Muted(id + " has no label; corv label " + id + " <name> gives it one")
                    << "\n";
    }
    return flushed(*app.Stdout);
}

// setting is needed because an empty name alone is ambiguous: it arrives both when the label is
// only being read and when it is being removed.
MaybeError runLabel(App& app, const std::string& id, const std::string& name, bool setting) {
    auto store =
        labels::Store::Open(labels::ResolvePath([&app](const std::string& k) { return app.lookup(k); }));
    if (!store) {
        return Error::wrap("cannot read the labels file: %w", store.error());
    }
    const std::optional<labels::Label> existing = store->Get(id);
    if (!setting) {
        if (app.JSON) {
            // An id without a label still prints an object, holding the id and an empty name, and
            // is not an error.
            labels::Label bare;
            bare.DeviceID = id;
            return app.printArray(labelJSON(existing.value_or(bare)));
        }
        return printLabel(app, id, existing ? existing->Name : std::string());
    }
    // Set takes the protocol along with the name, so the stored one is passed back in to survive a
    // rename.
    auto [label, err] = store->Set(id, name, existing ? existing->Protocol : std::string());
    if (err) {
        return Error::wrap("cannot write the labels file: %w", *err);
    }
    if (app.JSON) {
        return app.printArray(labelJSON(label));
    }
    return printLabel(app, id, name);
}

std::unique_ptr<Command> newLabelCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "label <device-id> [name]";
    c->Short = "Give a transmitter a name you will recognise";
    c->Long =
        "label puts a human name on a transmitter id, so that a soil probe's id becomes \"greenhouse\" in\n"
        "corv devices-seen. The id is the one the protocol gives a transmitter (an ICAO hex, an MMSI, a\n"
        "callsign-SSID, an rtl_433 model/id); the name is your choice.\n\n"
        "Labels are your data, not the daemon's: they live in a small JSON file ($CORVANE_LABELS\n"
        "overrides its path, default $XDG_DATA_HOME/Corvane/labels.json) and outlive any decode job,\n"
        "because the device registry is a fold over the records and the one thing a fold cannot work\n"
        "out is what you decided a device is.\n\n"
        "With a name, label sets it; with no name, label prints the current one; with an empty name or\n"
        "--clear, label removes it. --json prints the label record.";
    c->Example = "  corv label CRVTST-1 greenhouse\n"
                 "  corv label CRVTST-1\n"
                 "  corv label CRVTST-1 --clear\n"
                 "  corv label CRVTST-1 --json | jq -r .name";
    c->GroupID = "looking";
    c->Args = RangeArgs(1, 2);
    Flag clear;
    clear.name = "clear";
    clear.usage = "remove the name from this transmitter";
    c->AddFlag(std::move(clear));
    c->Run = [&app](const Context&, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        const bool clearing = cmd.BoolFlag("clear");
        // An explicit empty name counts as a second argument, so it sets an empty name just as
        // --clear does. When --clear comes with a name, the name is ignored.
        const bool setting = args.size() == 2 || clearing;
        const std::string name = clearing || args.size() < 2 ? std::string() : args[1];
        return runLabel(app, args[0], name, setting);
    };
    return c;
}

} // namespace corvane::tools::cli
