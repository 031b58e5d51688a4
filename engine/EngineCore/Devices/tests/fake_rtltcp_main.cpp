// fake-rtltcp: a stand-in rtl_tcp server for end-to-end tests. Prints its port on the first line of
// standard output, serves until SIGINT or SIGTERM, and logs every command as "<code> <parameter>".
//
//   fake-rtltcp [--port N] [--tuner N] [--gains N] [--iq FILE.cu8] [--loop] [--rate SPS] [--log FILE]
//               [--carriers HZ:DBFS[:ON/OFF],...] [--noise DBFS] [--settle-ms N] [--tee FILE]
//               [--reopened-header-byte-ms N]
//
// --reopened-header-byte-ms makes a slow link: every connection after the first gets its header one
// byte each N ms, so a radio opened again takes 12 N ms to open.
// --carriers switches to band mode: samples made at the centre and rate the client sets. A carrier
// HZ:DBFS:ON/OFF is keyed on for ON ms of every ON + OFF ms of the wall clock.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FakeRTLTCPServer.hpp"

namespace {

int usage(const std::string& problem) {
    std::cerr
        << "fake-rtltcp: " << problem << "\n"
        << "usage: fake-rtltcp [--port N] [--tuner N] [--gains N] [--iq FILE.cu8] [--loop] [--rate SPS] "
           "[--log FILE] [--carriers HZ:DBFS[:ON/OFF],...] [--noise DBFS] [--settle-ms N] [--tee FILE] "
           "[--reopened-header-byte-ms N]\n";
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    corvane::engine::testing::FakeRTLTCPServer::Options options;
    options.loopSamples = false;
    std::string logPath;
    std::vector<corvane::engine::testing::FakeBandSignal::Carrier> carriers;
    bool band = false;
    double noiseDBFS = -60;
    long settleMs = 0;
    std::string teePath;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        try {
            if (flag == "--port") {
                options.port = static_cast<std::uint16_t>(std::stoul(value()));
            } else if (flag == "--tuner") {
                options.tuner = static_cast<std::uint32_t>(std::stoul(value()));
            } else if (flag == "--gains") {
                options.gainCount = static_cast<std::uint32_t>(std::stoul(value()));
            } else if (flag == "--iq") {
                const std::string path = value();
                std::ifstream in(path, std::ios::binary);
                if (!in)
                    return usage("cannot read " + path);
                options.samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } else if (flag == "--loop") {
                options.loopSamples = true;
            } else if (flag == "--rate") {
                options.bytesPerSecond = 2 * std::stoull(value());
            } else if (flag == "--carriers") {
                band = true;
                std::stringstream list(value());
                for (std::string item; std::getline(list, item, ',');) {
                    const auto colon = item.find(':');
                    if (colon == std::string::npos)
                        return usage("a carrier is HZ:DBFS or HZ:DBFS:ON/OFF, not " + item);
                    corvane::engine::testing::FakeBandSignal::Carrier carrier;
                    carrier.hz = std::stoull(item.substr(0, colon));
                    const auto keyed = item.find(':', colon + 1);
                    carrier.dBFS = std::stod(item.substr(colon + 1, keyed - colon - 1));
                    if (keyed != std::string::npos) {
                        const auto slash = item.find('/', keyed);
                        if (slash == std::string::npos)
                            return usage("a keyed carrier is HZ:DBFS:ON/OFF, not " + item);
                        carrier.onMs = static_cast<std::uint32_t>(std::stoul(item.substr(keyed + 1)));
                        carrier.offMs = static_cast<std::uint32_t>(std::stoul(item.substr(slash + 1)));
                    }
                    carriers.push_back(carrier);
                }
            } else if (flag == "--noise") {
                noiseDBFS = std::stod(value());
            } else if (flag == "--settle-ms") {
                settleMs = std::stol(value());
            } else if (flag == "--reopened-header-byte-ms") {
                options.reopenedHeaderByteDelay = std::chrono::milliseconds(std::stol(value()));
            } else if (flag == "--tee") {
                teePath = value();
            } else if (flag == "--log") {
                logPath = value();
            } else {
                return usage("unknown option " + flag);
            }
        } catch (const std::exception& error) {
            return usage(error.what());
        }
    }

    std::ofstream log;
    std::mutex logMutex;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::trunc);
        if (!log)
            return usage("cannot write " + logPath);
        options.onCommand = [&](std::uint8_t code, std::uint32_t parameter) {
            std::lock_guard guard(logMutex);
            log << unsigned{code} << ' ' << parameter << std::endl;
        };
    }

    try {
        if (band)
            options.band = std::make_shared<corvane::engine::testing::FakeBandSignal>(
                carriers, noiseDBFS, std::chrono::milliseconds(settleMs), teePath);
    } catch (const std::exception& error) {
        return usage(error.what());
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server thread inherits the mask
    try {
        corvane::engine::testing::FakeRTLTCPServer server(options);
        std::cout << server.port() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
    } catch (const std::exception& error) {
        std::cerr << "fake-rtltcp: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
