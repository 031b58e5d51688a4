// Writes the daemon's user unit as an install tree ships it, naming the corvaned and corv it is given.
// Usage: write_shipped_unit <unit file> <corvaned> <corv>
#include "common/DataFile.hpp"
#include "pkg/systemd/UserUnit.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: write_shipped_unit <unit file> <corvaned> <corv>\n";
        return 64;
    }
    const auto text = corvane::tools::systemd::shippedUnitFile(argv[2], argv[3]);
    if (!text) {
        std::cerr << "write_shipped_unit: " << text.error().message() << "\n";
        return 1;
    }
    try {
        corvane::common::writeFileAtomic(argv[1], ".com.quenlo.daemon.service.", *text);
    } catch (const std::exception& e) {
        std::cerr << "write_shipped_unit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
