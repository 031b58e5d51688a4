/*
 * Puts bookmark groups in order by frequency or by name. The sort itself works on indexes:
 * places() builds one key per group and returns the sorted positions, and sorted() and ordered()
 * use those positions to move groups or copy pointers. The choice is stored as a raw word that
 * fromRaw() reads back.
 */
#include "CorvaneClient/Plan/BookmarkSort.hpp"

#include "CorvaneClient/Text/CanonicalText.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace corvane::app {

std::optional<BookmarkSort> BookmarkSort::fromRaw(std::string_view raw) {
    if (raw == "frequency") {
        return BookmarkSort(frequency);
    }
    if (raw == "name") {
        return BookmarkSort(name);
    }
    return std::nullopt;
}

std::string_view BookmarkSort::rawValue() const {
    // These words must stay the ones fromRaw() accepts, or a stored choice no longer reads back.
    return value_ == frequency ? "frequency" : "name";
}

std::string_view BookmarkSort::words() const {
    return value_ == frequency ? "Sorted by frequency" : "Sorted by name";
}

std::vector<size_t> BookmarkSort::places(const std::vector<const BookmarkGroup*>& groups) const {
    struct Key {
        uint64_t hz;
        std::string folded;
        std::string stored;
        const std::string* id;
    };
    // Keys once per group: folding is the costly part and a sort compares each group many times.
    std::vector<Key> keys;
    keys.reserve(groups.size());
    for (const BookmarkGroup* g : groups) {
        // The id is borrowed, not copied, so the groups must stay in place until the sort is done.
        keys.push_back({g->hz(), foldedText(g->lead().Name), canonicalText(g->lead().Name), &g->lead().ID});
    }
    // Groups at 145, 118 and 446 MHz sorted by frequency turn 0, 1, 2 into 1, 0, 2.
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const bool byName = value_ == name;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (byName) {
            return std::tie(x.folded, x.stored, x.hz, *x.id) < std::tie(y.folded, y.stored, y.hz, *y.id);
        }
        return std::tie(x.hz, x.folded, x.stored, *x.id) < std::tie(y.hz, y.folded, y.stored, *y.id);
    });
    return order;
}

std::vector<BookmarkGroup> BookmarkSort::sorted(std::vector<BookmarkGroup> groups) const {
    std::vector<const BookmarkGroup*> all;
    all.reserve(groups.size());
    for (const BookmarkGroup& g : groups) {
        all.push_back(&g);
    }
    std::vector<BookmarkGroup> out;
    out.reserve(groups.size());
    // places() has finished with its pointers into groups before the first move, and each index
    // comes up once, so no group is moved twice.
    for (size_t i : places(all)) {
        out.push_back(std::move(groups[i]));
    }
    return out;
}

std::vector<const BookmarkGroup*> BookmarkSort::ordered(const std::vector<const BookmarkGroup*>& groups) const {
    std::vector<const BookmarkGroup*> out;
    out.reserve(groups.size());
    for (size_t i : places(groups)) {
        out.push_back(groups[i]);
    }
    return out;
}

} // namespace corvane::app
