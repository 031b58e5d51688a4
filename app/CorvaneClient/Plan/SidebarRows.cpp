/*
 * Chooses which bands of a plan are shown as sidebar rows and finds the row that stands for a
 * frequency. A band named in another band's parts is represented by that group, so the list leaves
 * it out and the lookup goes from the band to its group. The pointers handed out point into the
 * caller's vector and are valid only while it lives and is not resized.
 */
#include "CorvaneClient/Plan/Bands.hpp"

#include <algorithm>
#include <set>

namespace corvane::app {

std::vector<Band> Bands::sidebar(const std::vector<Band>& bands) {
    std::vector<Band> rows;
    for (const Band* b : sidebarBands(bands)) {
        rows.push_back(*b);
    }
    return rows;
}

std::vector<const Band*> Bands::sidebarBands(const std::vector<Band>& bands) {
    std::set<std::string, std::less<>> listed;
    for (const Band& b : bands) {
        listed.insert(b.parts.begin(), b.parts.end());
    }
    std::vector<const Band*> rows;
    for (const Band& b : bands) {
        // A group keeps its row even when another group lists it.
        if (b.isGroup() || !listed.contains(b.id())) {
            rows.push_back(&b);
        }
    }
    // Stable, so bands that start at the same frequency keep the plan's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Band* a, const Band* b) { return a->minHz < b->minHz; });
    return rows;
}

const Band* Bands::group(const Band& of, const std::vector<Band>& bands) {
    const std::string& id = of.id();
    for (const Band& b : bands) {
        if (std::find(b.parts.begin(), b.parts.end(), id) != b.parts.end()) {
            return &b;
        }
    }
    return nullptr;
}

const Band* Bands::sidebarRow(uint64_t forHz, const std::vector<Band>& bands) {
    const Band* holder = band(forHz, bands);
    if (holder == nullptr) {
        return nullptr;
    }
    const Band* g = group(*holder, bands);
    return g != nullptr ? g : holder;
}

} // namespace corvane::app
