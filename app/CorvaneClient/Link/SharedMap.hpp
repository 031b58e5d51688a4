#pragma once

#include "CorvaneClient/Link/SharedList.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::app {

// A map from identifier to value, kept as a SharedList sorted by key: copies share their storage,
// and a change copies what SharedList's changes copy.
template <class V> class SharedMap {
    using Entry = std::pair<std::string, V>;

public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t count(const std::string& key) const { return find(key) != nullptr ? 1 : 0; }
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    // Null when the key is absent.
    const V* find(const std::string& key) const {
        const std::size_t i = lower(key);
        return i < entries_.size() && std::as_const(entries_)[i].first == key
                   ? &std::as_const(entries_)[i].second
                   : nullptr;
    }
    // Throws std::out_of_range when the key is absent, as std::map::at does.
    const V& at(const std::string& key) const {
        const V* v = find(key);
        if (v == nullptr) {
            throw std::out_of_range("no entry " + key);
        }
        return *v;
    }

    void insertOrAssign(const std::string& key, V value) {
        const std::size_t i = lower(key);
        if (i < entries_.size() && std::as_const(entries_)[i].first == key) {
            entries_.replace(i, Entry{key, std::move(value)});
        } else {
            entries_.insert(i, Entry{key, std::move(value)});
        }
    }

    // Keeps an existing value.
    void emplace(const std::string& key, V value) {
        const std::size_t i = lower(key);
        if (i == entries_.size() || std::as_const(entries_)[i].first != key) {
            entries_.insert(i, Entry{key, std::move(value)});
        }
    }

    void erase(const std::string& key) {
        const std::size_t i = lower(key);
        if (i < entries_.size() && std::as_const(entries_)[i].first == key) {
            entries_.erase(i);
        }
    }

    // Key by key and value by value through eq, skipping what both maps share.
    template <class Eq> bool equals(const SharedMap& other, Eq eq) const {
        return entries_.equals(other.entries_, [&](const Entry& a, const Entry& b) {
            return a.first == b.first && eq(a.second, b.second);
        });
    }

private:
    std::size_t lower(const std::string& key) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                         [](const Entry& e, const std::string& k) { return e.first < k; });
        return static_cast<std::size_t>(it - entries_.begin());
    }

    SharedList<Entry> entries_;
};

} // namespace corvane::app
