#pragma once

#include "CorvaneClient/Plan/BookmarkGroup.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::app {

// The sidebar's order of bookmark groups, kept as a preference by its raw value.
class BookmarkSort {
public:
    enum Value { frequency, name };
    static constexpr std::array<Value, 2> allCases{frequency, name};

    constexpr BookmarkSort(Value v) : value_(v) {}
    // Exactly "frequency" or "name".
    static std::optional<BookmarkSort> fromRaw(std::string_view raw);

    Value value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view words() const;
    BookmarkSort next() const { return value_ == frequency ? name : frequency; }

    // A stable sort by each group's lead: frequency, folded name, stored name, id (by name: the
    // frequency comes third).
    std::vector<BookmarkGroup> sorted(std::vector<BookmarkGroup> groups) const;
    // The same order over groups kept elsewhere.
    std::vector<const BookmarkGroup*> ordered(const std::vector<const BookmarkGroup*>& groups) const;

    friend bool operator==(BookmarkSort, BookmarkSort) = default;

private:
    // The groups' places in sorted order.
    std::vector<size_t> places(const std::vector<const BookmarkGroup*>& groups) const;

    Value value_;
};

} // namespace corvane::app
