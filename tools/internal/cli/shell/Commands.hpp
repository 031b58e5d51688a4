// shell/: corv's root and topics over the shell's rooms (parser/, plots/, tuning/, records/), which
// hold the pieces several command families share. It uses tools/pkg/, tools/internal/ui and
// tools/internal/session only.
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The constructors of the top-level commands, each handed the run's App. Commands another change
// builds are placeholder nodes until then (Placeholders*.cpp): replacing one means removing its
// line there and defining the constructor with the same signature in the command's own file.
using CommandPtr = std::unique_ptr<Command>;

// Daemon, devices and state.
CommandPtr newDevicesCommand(App& app);
CommandPtr newJobsCommand(App& app);
CommandPtr newDecodersCommand(App& app);
CommandPtr newDevicesSeenCommand(App& app);
CommandPtr newStateCommand(App& app);
CommandPtr newDaemonCommand(App& app);
// The root's own action: the orientation screen.
MaybeError runOrientation(const Context& ctx, App& app, Command& cmd);

// Tuning and listening.
CommandPtr newTuneCommand(App& app);
CommandPtr newSetCommand(App& app);
CommandPtr newStopCommand(App& app);
CommandPtr newRecordCommand(App& app);
CommandPtr newListenCommand(App& app);
CommandPtr newPlayCommand(App& app);

// Views, background work, stored data, the assistant and MCP (placeholders: PlaceholdersOther.cpp).
CommandPtr newSpectrumCommand(App& app);
CommandPtr newWaterfallCommand(App& app);
CommandPtr newPhosphorCommand(App& app);
CommandPtr newScopeCommand(App& app);
CommandPtr newLevelsCommand(App& app);
CommandPtr newWaveformCommand(App& app);
CommandPtr newFFTCommand(App& app);
CommandPtr newScanCommand(App& app);
CommandPtr newMonitorCommand(App& app);
CommandPtr newDecodeCommand(App& app);
CommandPtr newTranscribeCommand(App& app);
CommandPtr newWatchCommand(App& app);
CommandPtr newRecordingsCommand(App& app);
CommandPtr newRecordsCommand(App& app);
CommandPtr newTrackCommand(App& app);
CommandPtr newBookmarksCommand(App& app);
CommandPtr newMCPCommand(App& app);
CommandPtr newAICommand(App& app);
CommandPtr newAskCommand(App& app);
CommandPtr newWorkerCommand(App& app);

// Built here: Label.hpp, Bands.hpp, Version.hpp declare newLabelCommand, newPresetsCommand,
// newBandsCommand and newVersionCommand.

} // namespace corvane::tools::cli
