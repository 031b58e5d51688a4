// Everything the recordings library reads: manifests, channels, pages, day rows, playback and speech.
#pragma once

#include "CorvaneClient/Recordings/LevelGraph.hpp"
#include "CorvaneClient/Recordings/LibraryRows.hpp"
#include "CorvaneClient/Recordings/PartPlayback.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"
#include "CorvaneClient/Recordings/SpeechRecords.hpp"
