#pragma once
// MetadataStore: a model's Python-side annotations, text keys mapped to Python objects, in a
// shared block of its own (Shared<MetadataStore>). Several holders may share one store: PyModel
// objects, PyModelMetadata objects (the dict-like Python class below) and capsules. The store is
// no part of the core model: copies, encodings and models made by native code start without it.
//
// The table hashes keys with a seed of its own (a new one per store and per run), so its order,
// which to_dict and the text form show, is neither insertion nor key order.
//
// Locking: every operation takes the store's lock for that one step only. No Python object is
// made and no Python code runs while the lock is held: values that an operation replaces or
// removes are released after the lock is released (their finalisers may use the same store), and
// readers that need the values take a snapshot of new references first. Every operation runs
// with the interpreter lock held.
//
// Garbage collection: a store is traversed and cleared only from a holder that owns it alone
// (use_count() == 1); a store shared by several holders is never traversed, so the collector
// never counts its references twice (a cycle through a shared store is then not collected).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/support/shared.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {
class MetadataStore;
}  // namespace qm::py

namespace qm {
template <>
inline constexpr const char* shared_lock_name<py::MetadataStore> = "metadata store";
}  // namespace qm

namespace qm::py {

class MetadataStore {
public:
    using Handle = Shared<MetadataStore>;
    using Entry = std::pair<std::string, Ref>;

    MetadataStore();
    MetadataStore(const MetadataStore&) = delete;
    MetadataStore& operator=(const MetadataStore&) = delete;
    // Releases every value (the interpreter lock must be held).
    ~MetadataStore();

    // A handle on a new, empty store with a new hash seed.
    static Handle new_shared();

    // A new reference to the value under `key`, or to None when the key is absent.
    static Ref get(const Handle& store, std::string_view key);
    static bool contains(const Handle& store, std::string_view key);
    static std::size_t size(const Handle& store);
    // Stores `value` under `key`; a present key's old value is released after the lock.
    static void insert(const Handle& store, std::string_view key, Ref value);
    // Removes the entry; an absent key is no error. The value is released after the lock.
    static void remove(const Handle& store, std::string_view key);
    // Every entry (key copy, new reference) in the table's order, taken under the read lock.
    static std::vector<Entry> snapshot(const Handle& store);
    // The text form: "{}" or "{'key': 'value', ...}" wrapped before 80 bytes (see metadata.cpp).
    static std::string fmt(const Handle& store);

    // The collector's traversal of a store owned by one holder alone (nothing otherwise).
    static int traverse(const Handle& store, visitproc visit, void* arg);
    // Drops every value of a store owned by one holder alone (nothing otherwise); the values are
    // released after the lock.
    static void clear(const Handle& store);

private:
    struct SeededHash {
        using is_transparent = void;
        std::uint64_t seed;
        std::size_t operator()(std::string_view key) const noexcept;
    };
    using Table = std::unordered_map<std::string, Ref, SeededHash, std::equal_to<>>;

    Table table_;
};

// The dict-like Python class of a store; subclassable; a new instance holds a new empty store.
struct PyModelMetadata {
    MetadataStore::Handle store;

    int traverse(visitproc visit, void* arg) const {
        return MetadataStore::traverse(store, visit, arg);
    }
    void clear() { MetadataStore::clear(store); }

    static const ClassSpec spec;
};

}  // namespace qm::py
