#pragma once

#include <string>

namespace corvane::app {

struct SquelchWords {
    // The sidebar's caption of the listened channel's squelch: "sq off", "sq auto" or "sq −41".
    static std::string shortWords(double levelDB, bool automatic);
};

} // namespace corvane::app
