#include "python/model/metadata.hpp"

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "python/frame/frame.hpp"

namespace qm::py {

namespace {

// A seed per store: a per-run random base stepped by a process-wide counter.
std::uint64_t next_seed() {
    static const std::uint64_t base = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    return base + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::uint64_t mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// str(value), or the stand-in for a value whose str() raises (reported as unraisable).
std::string value_text(PyObject* value) {
    Ref text = Ref::steal(PyObject_Str(value));
    if (text) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size))
            return std::string(utf8, static_cast<std::size_t>(size));
    }
    PyErr_WriteUnraisable(value);
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(value)));
    if (name) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size))
            return "<unprintable " + std::string(utf8, static_cast<std::size_t>(size)) + " object>";
    }
    PyErr_Clear();
    return "<unprintable object>";
}

}  // namespace

std::size_t MetadataStore::SeededHash::operator()(std::string_view key) const noexcept {
    return static_cast<std::size_t>(mix(std::hash<std::string_view>{}(key) ^ seed));
}

MetadataStore::MetadataStore() : table_(0, SeededHash{next_seed()}) {}

MetadataStore::~MetadataStore() {
    // Values are released one by one after the table is taken apart, so a finaliser never sees
    // a half-destroyed table (nothing can reach this store any more anyway).
    Table values = std::move(table_);
    values.clear();
}

MetadataStore::Handle MetadataStore::new_shared() { return Handle::make(); }

Ref MetadataStore::get(const Handle& store, std::string_view key) {
    auto guard = store.read();
    auto it = guard->table_.find(key);
    return it == guard->table_.end() ? Ref::none() : it->second;
}

bool MetadataStore::contains(const Handle& store, std::string_view key) {
    auto guard = store.read();
    return guard->table_.find(key) != guard->table_.end();
}

std::size_t MetadataStore::size(const Handle& store) { return store.read()->table_.size(); }

void MetadataStore::insert(const Handle& store, std::string_view key, Ref value) {
    Ref replaced;  // released after the guard below
    {
        auto guard = store.write();
        auto it = guard->table_.find(key);
        if (it == guard->table_.end())
            guard->table_.emplace(std::string(key), std::move(value));
        else
            replaced = std::exchange(it->second, std::move(value));
    }
}

void MetadataStore::remove(const Handle& store, std::string_view key) {
    Ref removed;  // released after the guard below
    {
        auto guard = store.write();
        auto it = guard->table_.find(key);
        if (it == guard->table_.end()) return;
        removed = std::move(it->second);
        guard->table_.erase(it);
    }
}

std::vector<MetadataStore::Entry> MetadataStore::snapshot(const Handle& store) {
    std::vector<Entry> out;
    auto guard = store.read();
    out.reserve(guard->table_.size());
    for (const auto& [key, value] : guard->table_) out.emplace_back(key, value);
    return out;
}

std::string MetadataStore::fmt(const Handle& store) {
    const std::vector<Entry> entries = snapshot(store);
    if (entries.empty()) return "{}";
    constexpr std::size_t kWidth = 80;
    std::string out = "{";
    std::size_t width = 1;
    bool first = true;
    for (const auto& [key, value] : entries) {
        std::string entry = "'" + key + "': '" + value_text(value.get()) + "'";
        const std::size_t start = first ? width : width + 2;
        if (entry.size() + start > kWidth) {
            if (!first) out += ',';
            out += "\n  ";
            width = 2 + entry.size();
        } else {
            if (!first) out += ", ";
            width = start + entry.size();
        }
        out += entry;
        first = false;
    }
    out += '}';
    return out;
}

int MetadataStore::traverse(const Handle& store, visitproc visit, void* arg) {
    if (!store || store.use_count() != 1) return 0;
    // The collector runs with the interpreter lock held; no lock of the store is held then.
    for (const auto& [key, value] : store.unlocked_value().table_) Py_VISIT(value.get());
    return 0;
}

void MetadataStore::clear(const Handle& store) {
    if (!store || store.use_count() != 1) return;
    Table dropped;  // released after the guard below
    {
        auto guard = store.write();
        dropped = std::move(guard->table_);
        guard->table_ = Table(0, dropped.hash_function());
    }
}

// --- PyModelMetadata ---

namespace {

// Every member borrows the object shared: the store's lock orders the changes, and a value's own
// code (its finaliser when a change releases it, its str()) may then use the store through this
// same object, also while another thread's call runs such code.
PyModelMetadata create() { return PyModelMetadata{MetadataStore::new_shared()}; }

Ref get_item(const PyModelMetadata& self, std::string key) {
    return MetadataStore::get(self.store, key);
}
void set_item(const PyModelMetadata& self, std::string key, Ref value) {
    MetadataStore::insert(self.store, key, std::move(value));
}
void del_item(const PyModelMetadata& self, std::string key) {
    MetadataStore::remove(self.store, key);
}

Ref to_dict(const PyModelMetadata& self) {
    const auto entries = MetadataStore::snapshot(self.store);
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) throw PyErr::fetch();
    for (const auto& [key, value] : entries) {
        Ref text = Ref::steal(
            PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
        if (!text || PyDict_SetItem(dict.get(), text.get(), value.get()) < 0) throw PyErr::fetch();
    }
    return dict;
}

bool contains(const PyModelMetadata& self, std::string key) {
    return MetadataStore::contains(self.store, key);
}
std::size_t length(const PyModelMetadata& self) { return MetadataStore::size(self.store); }
std::string text(const PyModelMetadata& self) { return MetadataStore::fmt(self.store); }

constexpr Item metadata_items[] = {
    constructor<"PyModelMetadata()", &create>(),
    method<"get_item($self, key)", &get_item>(),
    method<"set_item($self, key, value)", &set_item>(),
    method<"del_item($self, key)", &del_item>(),
    method<"to_dict($self)", &to_dict>(),
    getitem_slot<&get_item>(),
    assign_slot<&set_item, &del_item>(),
    contains_slot<&contains>(),
    len_slot<&length>(),
    str_slot<&text>(),
    repr_slot<&text>(),
};

}  // namespace

const ClassSpec PyModelMetadata::spec{class_of<PyModelMetadata>,
                                      "PyModelMetadata",
                                      {metadata_items},
                                      ClassOptions{.subclassable = true, .mapping = true}};

}  // namespace qm::py
