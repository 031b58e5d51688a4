#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::app {

// A list whose copies share their storage and their elements: copying a state is a pointer copy,
// and a change builds new storage that shares everything it leaves alone. Elements sit in blocks
// of a fixed size, so changing one element copies one block and the short index of blocks, not
// the whole list. Storage is never changed in place once built, so two copies never see each
// other's changes.
template <class T> class SharedList {
    static constexpr std::size_t blockSize = 16;
    using Element = std::shared_ptr<const T>;
    using Block = std::vector<Element>;
    // Every block is full but the last.
    using Blocks = std::vector<std::shared_ptr<const Block>>;
    struct Storage {
        Blocks blocks;
        std::size_t size = 0;
    };

public:
    using value_type = T;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const Blocks* blocks, std::size_t i) : blocks_(blocks), i_(i) {}
        reference operator*() const { return *element(*blocks_, i_); }
        pointer operator->() const { return element(*blocks_, i_).get(); }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        const_iterator& operator--() {
            --i_;
            return *this;
        }
        const_iterator& operator+=(difference_type n) {
            i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + n);
            return *this;
        }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

    private:
        const Blocks* blocks_ = nullptr;
        std::size_t i_ = 0;
    };

    SharedList() = default;
    template <class It> SharedList(It first, It last) {
        std::vector<Element> all;
        for (; first != last; ++first) {
            all.push_back(std::make_shared<const T>(*first));
        }
        rebuild(0, all);
    }

    std::size_t size() const { return storage_ ? storage_->size : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return *element(blocks(), i); }
    const T& front() const { return *element(blocks(), 0); }
    const T& back() const { return *element(blocks(), size() - 1); }
    const_iterator begin() const { return const_iterator(&blocks(), 0); }
    const_iterator end() const { return const_iterator(&blocks(), size()); }

    // The element as this list's own: its copies keep the old one. The reference holds until the
    // list is next copied or changed.
    T& operator[](std::size_t i) {
        auto fresh = std::make_shared<T>(*element(blocks(), i));
        T& own = *fresh;
        put(i, std::move(fresh));
        return own;
    }

    void replace(std::size_t i, T value) { put(i, std::make_shared<const T>(std::move(value))); }

    void push_back(T value) { insert(size(), std::move(value)); }

    // Before position i; the blocks before i's stay shared.
    void insert(std::size_t i, T value) {
        const std::size_t from = i / blockSize * blockSize;
        std::vector<Element> rest;
        for (std::size_t k = from; k < i; ++k) {
            rest.push_back(element(blocks(), k));
        }
        rest.push_back(std::make_shared<const T>(std::move(value)));
        for (std::size_t k = i; k < size(); ++k) {
            rest.push_back(element(blocks(), k));
        }
        rebuild(from, rest);
    }

    void erase(std::size_t i) {
        const std::size_t from = i / blockSize * blockSize;
        std::vector<Element> rest;
        for (std::size_t k = from; k < size(); ++k) {
            if (k != i) {
                rest.push_back(element(blocks(), k));
            }
        }
        rebuild(from, rest);
    }

    // Drops every element the predicate holds for; leaves the storage shared when none does.
    // The blocks before the first dropped element stay shared.
    template <class Pred> void eraseIf(Pred pred) {
        const auto first = std::find_if(begin(), end(), pred);
        if (first == end()) {
            return;
        }
        const std::size_t from = static_cast<std::size_t>(first - begin()) / blockSize * blockSize;
        std::vector<Element> rest;
        for (std::size_t i = from; i < size(); ++i) {
            const Element& e = element(blocks(), i);
            if (!pred(*e)) {
                rest.push_back(e);
            }
        }
        rebuild(from, rest);
    }

    void eraseFront(std::size_t n) {
        if (n == 0) {
            return;
        }
        std::vector<Element> rest;
        for (std::size_t i = n; i < size(); ++i) {
            rest.push_back(element(blocks(), i));
        }
        rebuild(0, rest);
    }

    // Element by element through eq, skipping what both lists share.
    template <class Eq> bool equals(const SharedList& other, Eq eq) const {
        if (storage_ == other.storage_) {
            return true;
        }
        if (size() != other.size()) {
            return false;
        }
        const Blocks& a = blocks();
        const Blocks& b = other.blocks();
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k] == b[k]) {
                continue;
            }
            for (std::size_t j = 0; j < a[k]->size(); ++j) {
                const Element& x = (*a[k])[j];
                const Element& y = (*b[k])[j];
                if (x != y && !eq(*x, *y)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    static const Element& element(const Blocks& blocks, std::size_t i) {
        return (*blocks[i / blockSize])[i % blockSize];
    }

    const Blocks& blocks() const {
        static const Blocks none;
        return storage_ ? storage_->blocks : none;
    }

    void put(std::size_t i, Element value) {
        auto next = std::make_shared<Storage>(*storage_);
        auto& slot = next->blocks[i / blockSize];
        auto block = std::make_shared<Block>(*slot);
        (*block)[i % blockSize] = std::move(value);
        slot = std::move(block);
        storage_ = std::move(next);
    }

    // The full blocks before position from (a block edge) kept, then the elements in new blocks.
    void rebuild(std::size_t from, const std::vector<Element>& rest) {
        auto next = std::make_shared<Storage>();
        next->blocks.assign(blocks().begin(),
                            blocks().begin() + static_cast<std::ptrdiff_t>(from / blockSize));
        for (std::size_t i = 0; i < rest.size(); i += blockSize) {
            const auto stop = std::min(rest.size(), i + blockSize);
            next->blocks.push_back(
                std::make_shared<const Block>(rest.begin() + static_cast<std::ptrdiff_t>(i),
                                              rest.begin() + static_cast<std::ptrdiff_t>(stop)));
        }
        next->size = from + rest.size();
        storage_ = next->size == 0 ? nullptr : std::shared_ptr<const Storage>(std::move(next));
    }

    std::shared_ptr<const Storage> storage_;
};

} // namespace corvane::app
