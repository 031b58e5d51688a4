#pragma once

// fake_provider.py's transcription service on 127.0.0.1 (run by serve_fake_provider.py), for the tests
// that transcribe through a real corvaned and its speech decoder: an openai key whose endpoint is
// `url` + "/v1" sends every upload there, and each is answered with the same words.

#include "DemoDaemon.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

namespace corvane::app::testing {

struct FakeTranscription {
    std::unique_ptr<corvane::testing::TestProcess> process;
    std::string url; // "http://127.0.0.1:<port>"; empty when the service printed none
    std::string log; // one JSON line a request: method, path, whether it carried the key

    // serve: serve_fake_provider.py; providerDir: the folder holding fake_provider.py.
    static FakeTranscription start(const std::string& serve, const std::string& providerDir, std::string log,
                                   const std::string& words, const std::string& key) {
        FakeTranscription out;
        out.log = std::move(log);
        out.url =
            startPrintingPort(&out.process, {"/usr/bin/python3", serve, providerDir, out.log, words, key});
        return out;
    }

    // The uploads that reached the service with the key.
    std::size_t keyedUploads() const {
        std::size_t n = 0;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const auto r = nlohmann::json::parse(line);
            if (r["method"] == "POST" && r["path"].get<std::string>().ends_with("/audio/transcriptions")) {
                n += r["keyed"].get<bool>() ? 1 : 0;
            }
        }
        return n;
    }
};

} // namespace corvane::app::testing
