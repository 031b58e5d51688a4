#pragma once

#include "AccessibilityAudit.hpp"

#include <QAccessible>

#include <string>
#include <vector>

namespace corvane::app::testing {

// The lines a recorder makes of the events that reach the bus while it lives, in order: `Self`
// says what each event is as a line (static void record(QAccessibleEvent*), adding to lines()).
template <class Self> class HeardLines {
public:
    HeardLines() : bus_((lines().clear(), &Self::record)) {}
    HeardLines(const HeardLines&) = delete;
    HeardLines& operator=(const HeardLines&) = delete;

private:
    BusListener bus_;

public:
    const bool listening = bus_.listening();
    void clear() { lines().clear(); }

protected:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
};

} // namespace corvane::app::testing
