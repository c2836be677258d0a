/*
 * Stores one environment's variables in pages addressed through locate(index), plus a map from
 * name tags to indices. A page is either dense or sparse. A dense page is a fixed array of entries
 * with a bitmask of live slots, possibly carved from a shared block. A sparse page holds sorted
 * slot numbers with parallel entries, and becomes dense once its live count passes kSparseLimit.
 * Single changes go through place() and remove_variable(), which keep count_, nan_bound_count_,
 * the name map and dense_ (the end of the run of live indices from 0) in step. Bulk builds a whole
 * environment: indices are announced, pages are allocated once, entries are put, and finish()
 * builds the name map, dense_ and next_index_ last.
 */
#include "core/environment/environment.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"
#include "support/sqids.hpp"

namespace qm {

namespace {

// take_environment_id returns the counter's previous value, so the first id is 0 and each
// environment or copy gets a distinct one.
std::atomic<uint64_t> g_environment_ids{0};

bool ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A side that is not equal to itself holds NaN.
bool nan_bounded(const VariableEntry& e) noexcept {
    return !(e.lower == e.lower) || !(e.upper == e.upper);
}

}  // namespace

uint64_t take_environment_id() noexcept {
    return g_environment_ids.fetch_add(1, std::memory_order_seq_cst);
}

// ---------------------------------------------------------------------------------------------
// VariableEntry and the name rule

Result<VariableEntry> VariableEntry::make(std::string name, Vtype vtype,
                                          const std::optional<LazyBounds>& lazy) {
    QM_TRY_ASSIGN(const Bounds b, bounds_for_vtype(vtype, lazy));
    VariableEntry e;
    e.name = std::move(name);
    e.vtype = vtype;
    e.lower = b.lower;
    e.upper = b.upper;
    return e;
}

Status validate_variable_name(std::string_view name) {
    // Bytes suffice: every byte of a non-ASCII character is >= 0x80 and fails both tests.
    if (name.empty() || !ascii_letter(name.front()))
        return fail(ModelError::VariableNameInvalid(std::string(name),
                                                    "must start with an alphabetic character."));
    // Examples: "x_1" and "f(a,b)" pass; "1x" fails the first test; "x-1" fails here at '-'.
    for (const char c : name) {
        if (ascii_letter(c) || ascii_digit(c) || c == '_' || c == ',' || c == '(' || c == ')')
            continue;
        return fail(ModelError::VariableNameInvalid(
            std::string(name), "must only contain alphanumeric characters, '_' or ','"));
    }
    return {};
}

// "x" gives "~x". add_variable never accepts a name of this form, since validate_variable_name
// requires a leading letter.
std::string inverse_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    out += '~';
    out += name;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Environment: storage

Environment::Environment() : id_(take_environment_id()) {}

// Equal names always give equal tags, but different names can share one, so every lookup also
// compares the stored name.
uint32_t Environment::name_tag(std::string_view name) const noexcept {
    return detail::table_tag(static_cast<uint64_t>(std::hash<std::string_view>{}(name)));
}

VariableEntry* Environment::slot(uint32_t index) noexcept {
    const auto [p, s] = locate(index);
    // There is no entry when the page lies past the vector or was freed, since remove_variable
    // resets a page once it empties.
    if (p >= pages_.size() || pages_[p] == nullptr) return nullptr;
    return pages_[p]->get(s);
}

VariableEntry* Environment::Page::get_sparse(std::size_t s) noexcept {
    // slots is kept sorted and items runs parallel to it, so the position found in slots is the
    // entry's position in items.
    const auto it = std::lower_bound(slots.begin(), slots.end(), s);
    if (it == slots.end() || *it != s) return nullptr;
    return &items[static_cast<std::size_t>(it - slots.begin())];
}

Environment::Page::~Page() {
    if (entries == nullptr) return;
    // Only live slots hold constructed entries. bits &= bits - 1 clears the lowest set bit, so an
    // alive word 0b1010 destroys slots 1 and 3.
    for (std::size_t w = 0; w * 64 < capacity; ++w)
        for (uint64_t bits = alive[w]; bits != 0; bits &= bits - 1)
            std::destroy_at(&entries[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
    // Entries inside a shared block are not freed here; the block's shared_ptr gives it back when
    // its last page goes.
    if (block == nullptr) std::allocator<VariableEntry>().deallocate(entries, capacity);
}

void Environment::Page::reserve_one() {
    if (dense()) return;
    // Capacity doubles, starting at 4. Together with non-throwing moves, this means insert's two
    // vector inserts never reallocate and cannot throw.
    const auto grow = [](auto& list) {
        if (list.size() == list.capacity())
            list.reserve(std::max<std::size_t>(4, list.capacity() * 2));
    };
    grow(items);
    grow(slots);
}

void Environment::Page::insert(std::size_t s, VariableEntry&& entry) {
    // With non-throwing moves and room reserved by reserve_one, the insert cannot fail halfway and
    // leave slots and items out of step.
    static_assert(std::is_nothrow_move_constructible_v<VariableEntry> &&
                  std::is_nothrow_move_assignable_v<VariableEntry>);
    if (dense()) {
        std::construct_at(&entries[s], std::move(entry));
        alive[s / 64] |= uint64_t{1} << (s % 64);
    } else {
        // Appending is the common case (indices arrive ascending).
        const auto it = slots.empty() || slots.back() < s
                            ? slots.end()
                            : std::lower_bound(slots.begin(), slots.end(), s);
        const auto at = it - slots.begin();
        items.insert(items.begin() + at, std::move(entry));
        slots.insert(it, static_cast<uint16_t>(s));
    }
    ++live;
}

void Environment::Page::erase(std::size_t s) noexcept {
    if (dense()) {
        // Precondition: slot s is live. A dense slot is destroyed in place and its bit cleared.
        std::destroy_at(&entries[s]);
        alive[s / 64] &= ~(uint64_t{1} << (s % 64));
    } else {
        const auto at = std::lower_bound(slots.begin(), slots.end(), s) - slots.begin();
        slots.erase(slots.begin() + at);
        items.erase(items.begin() + at);
    }
    --live;
}

std::unique_ptr<Environment::Page> Environment::make_page(std::size_t p,
                                                          std::shared_ptr<std::byte[]> block,
                                                          std::byte* room) {
    const std::size_t size = page_span(p).size;
    auto page = std::make_unique<Page>();
    page->alive = std::make_unique<uint64_t[]>((size + 63) / 64);  // zeroed
    // With room, the entries live in the caller's shared block and the page keeps that block
    // alive; otherwise the page allocates its own storage. Either way the storage is
    // unconstructed, and the zeroed alive mask marks no slot as live.
    if (room != nullptr) {
        page->block = std::move(block);
        page->entries = reinterpret_cast<VariableEntry*>(room);
    } else {
        page->entries = std::allocator<VariableEntry>().allocate(size);
    }
    page->capacity = static_cast<uint32_t>(size);
    return page;
}

std::unique_ptr<Environment::Page> Environment::make_sparse_page(std::size_t n) {
    auto page = std::make_unique<Page>();
    page->slots.reserve(n);
    page->items.reserve(n);
    return page;
}

std::unique_ptr<Environment::Page> Environment::copy_page(const Page& from, std::size_t p) {
    // A sparse page copies its vectors. A dense one gets fresh storage of its own, never a shared
    // block, and copy-constructs each live entry into the same slot.
    if (!from.dense()) {
        auto page = make_sparse_page(from.slots.size());
        page->slots = from.slots;
        page->items = from.items;
        page->live = from.live;
        return page;
    }
    auto page = make_page(p);
    for (std::size_t w = 0; w * 64 < from.capacity; ++w)
        for (uint64_t bits = from.alive[w]; bits != 0; bits &= bits - 1) {
            const std::size_t s = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            std::construct_at(&page->entries[s], from.entries[s]);
            page->alive[w] |= uint64_t{1} << (s % 64);
            ++page->live;
        }
    return page;
}

void Environment::make_dense(std::size_t p) {
    Page& sparse = *pages_[p];
    auto page = make_page(p);
    // Entries move into the new dense page before it replaces the sparse one. make_page is the
    // only step that can throw, and it throws before anything has moved.
    for (std::size_t k = 0; k < sparse.slots.size(); ++k)
        page->insert(sparse.slots[k], std::move(sparse.items[k]));
    pages_[p] = std::move(page);
}

// Returns the first index at or after from that holds no variable, walking page by page. Example:
// take a dense page of size 128 whose slots 0 to 69 are live. Starting from 0, word 0 gives 64
// ones (k = 64). Word 1 gives 6 ones (k = 70) and the walk stops, so the result is 70.
uint32_t Environment::end_of_run(uint32_t from) const noexcept {
    constexpr uint64_t kLast = std::numeric_limits<uint32_t>::max();
    uint64_t i = from;
    while (i < kLast) {
        const auto [p, s] = locate(static_cast<uint32_t>(i));
        if (p >= pages_.size() || pages_[p] == nullptr) break;
        const Page& page = *pages_[p];
        if (!page.dense()) {
            if (!std::binary_search(page.slots.begin(), page.slots.end(), s)) break;
            ++i;
            continue;
        }
        // A run of alive bits, a word at a time, to its end or the page's.
        const std::size_t size = page_span(p).size;
        std::size_t k = s;
        while (k < size) {
            const std::size_t shift = k % 64;
            const auto ones =
                static_cast<std::size_t>(std::countr_one(page.alive[k / 64] >> shift));
            k += std::min(ones, 64 - shift);
            if (ones < 64 - shift) break;
        }
        i += std::min(k, size) - s;
        if (k < size) break;
    }
    return static_cast<uint32_t>(std::min(i, kLast));
}

const VariableEntry* Environment::slot(uint32_t index) const noexcept {
    return const_cast<Environment*>(this)->slot(index);
}

bool Environment::has_index(uint32_t index) const noexcept { return slot(index) != nullptr; }

const VariableEntry* Environment::find(uint32_t index) const noexcept { return slot(index); }

void Environment::place(uint32_t index, VariableEntry&& entry) {
    const auto [p, s] = locate(index);
    if (p >= pages_.size()) pages_.resize(p + 1);
    // Pages created here are dense and have storage of their own.
    if (pages_[p] == nullptr) pages_[p] = make_page(p);
    Page& page = *pages_[p];
    check_invariant(page.get(s) == nullptr, "environment: the index of a new variable is taken");
    // Whatever can fail comes first and changes nothing: room in the page, then the name map
    // (which changes only once it has its room); the insert itself cannot fail then.
    page.reserve_one();
    names_.insert_new(name_tag(entry.name), index);
    if (nan_bounded(entry)) ++nan_bound_count_;
    page.insert(s, std::move(entry));
    ++count_;
    if (!page.dense() && page.live > kSparseLimit) {
        try {
            make_dense(p);
        } catch (const std::bad_alloc&) {
            // The page stays sparse, which is only slower; the next insert tries again.
        }
    }
    // The run of live indices from 0 grows when this index closed its first gap.
    const uint32_t dense = std::atomic_ref<uint32_t>(dense_).load(std::memory_order_relaxed);
    if (index != dense) return;
    // dense_ is accessed through atomic_ref with a release store, because VarRef::check tests the
    // prefix via unlocked() without the lock. Example: with 0, 1, 2 and 4 live and dense_ at 3,
    // placing 3 moves dense_ to end_of_run(3) = 5.
    std::atomic_ref<uint32_t>(dense_).store(end_of_run(dense), std::memory_order_release);
}

uint32_t Environment::take_next_index() {
    // The largest uint32_t is never handed out, so every index stays below it.
    check_invariant(next_index_ != std::numeric_limits<uint32_t>::max(),
                    "environment: every variable index has been handed out");
    return next_index_++;
}

Environment Environment::from_entries(std::vector<std::pair<uint32_t, VariableEntry>> entries,
                                      std::optional<uint32_t> next_index) {
    // Every index is announced before the first put so that allocate() can size all pages at once;
    // a repeated index keeps its last entry.
    Bulk bulk;
    for (const auto& [index, entry] : entries) bulk.expect(index);
    for (auto& [index, entry] : entries) bulk.put(index, std::move(entry));
    return std::move(bulk).finish(next_index);
}

// ---------------------------------------------------------------------------------------------
// Environment::Bulk

void Environment::Bulk::expect(uint32_t index) {
    // Announcements are only counted. Once the first put has allocated the pages, a late
    // announcement would not be reflected in them.
    check_invariant(!allocated_, "environment bulk construction: an index announced after a put");
    const std::size_t p = locate(index).first;
    if (p >= expected_per_page_.size()) expected_per_page_.resize(p + 1);
    ++expected_per_page_[p];
    ++expected_;
}

void Environment::Bulk::allocate() {
    allocated_ = true;
    std::vector<uint32_t> counts = std::move(expected_per_page_);
    // Pages below kSmallPages are always dense; a later page is sparse when at most kSparseLimit
    // entries are announced for it.
    auto sparse = [&](std::size_t p) { return p >= kSmallPages && counts[p] <= kSparseLimit; };
    // The dense pages share one block, mapped at once (they are about to be filled).
    std::size_t slots = 0;
    // The block holds exactly the dense pages that will receive entries, packed in page order.
    for (std::size_t p = 0; p < counts.size(); ++p)
        if (counts[p] != 0 && !sparse(p)) slots += page_span(p).size;
    // A large block gets a mapping of its own on huge pages (given back whole when the last page
    // of it goes); a smaller one is populated at once.
    const std::size_t bytes = slots * sizeof(VariableEntry);
    std::shared_ptr<std::byte[]> block(static_cast<std::byte*>(allocate_block(bytes)),
                                       [bytes](std::byte* p) { release_block(p, bytes); });
    if (bytes < kLargeBlockMin) map_for_write(block.get(), bytes);
    std::byte* room = block.get();
    env_.pages_.resize(counts.size());
    for (std::size_t p = 0; p < counts.size(); ++p) {
        if (counts[p] == 0) continue;
        if (sparse(p)) {
            env_.pages_[p] = make_sparse_page(counts[p]);
        } else {
            env_.pages_[p] = make_page(p, block, room);
            room += page_span(p).size * sizeof(VariableEntry);
        }
    }
    reserve_mapped(order_, expected_);
}

Environment::Page& Environment::Bulk::note(uint32_t index, std::string_view name) {
    // The first put triggers allocate(), which is why expect() rejects any later announcement.
    if (!allocated_) allocate();
    // Computed in 64 bits, so the largest uint32_t index plus one does not wrap to 0.
    highest_plus_one_ = std::max<uint64_t>(highest_plus_one_, uint64_t{index} + 1);
    order_.push_back({index, env_.name_tag(name)});
    const std::size_t p = locate(index).first;
    if (p >= env_.pages_.size()) env_.pages_.resize(p + 1);
    // An index that was never announced gets a dense page with its own storage here.
    if (env_.pages_[p] == nullptr) env_.pages_[p] = make_page(p);
    return *env_.pages_[p];
}

void Environment::Bulk::place(Page& page, uint32_t index, VariableEntry&& entry) {
    Environment& env = env_;
    const auto [p, s] = locate(index);
    if (nan_bounded(entry)) ++env.nan_bound_count_;
    // A repeated index replaces the earlier entry in place: the NaN count drops the old entry's
    // share and count_ is unchanged. The name map is left to finish().
    if (VariableEntry* old = page.get(s)) {
        if (nan_bounded(*old)) --env.nan_bound_count_;
        *old = std::move(entry);
        return;
    }
    page.insert(s, std::move(entry));
    ++env.count_;
    if (!page.dense() && page.live > kSparseLimit) env.make_dense(p);
}

void Environment::Bulk::put(uint32_t index, VariableEntry&& entry) {
    place(note(index, entry.name), index, std::move(entry));
}

void Environment::Bulk::put(uint32_t index, std::string_view name, Vtype vtype) {
    const Bounds range = default_bounds(vtype);  // holds no NaN
    Page& page = note(index, name);
    const std::size_t s = locate(index).second;
    // A slot already in use, or a sparse page, takes the general path, so a replaced entry is
    // counted correctly.
    if (!page.dense() || page.test(s)) {
        place(page, index, VariableEntry{std::string(name), vtype, range.lower, range.upper, {}});
        return;
    }
    // A free slot of a dense page: the entry is made where it stays.
    ::new (&page.entries[s]) VariableEntry{std::string(name), vtype, range.lower, range.upper, {}};
    // The bit and counters are set by hand in place of page.insert. Default bounds hold no NaN, so
    // nan_bound_count_ is unchanged.
    page.alive[s / 64] |= uint64_t{1} << (s % 64);
    ++page.live;
    ++env_.count_;
}

Environment Environment::Bulk::finish(std::optional<uint32_t> next_index) && {
    Environment& env = env_;
    // The name map, from the last put backwards: an entry takes its name unless an entry put
    // later holds it (the tags were taken at the puts). The table slots are fetched ahead.
    const bool repeated = order_.size() != env.count_;
    std::unordered_set<uint32_t> seen;
    env.names_.reserve(env.count_);
    constexpr std::size_t kAhead = 64;
    for (std::size_t k = order_.size(); k-- > 0;) {
        if (k >= kAhead) env.names_.prefetch(order_[k - kAhead].tag);
        const auto [index, tag] = order_[k];
        if (repeated && !seen.insert(index).second) continue;
        // Example: puts (0, "a") then (1, "a"). Walking backwards, index 1 takes "a" and index 0
        // is skipped, so index_of("a") returns 1.
        env.names_.insert_unless(
            tag, index, [&](uint32_t id) { return env.slot(id)->name == env.slot(index)->name; });
    }
    order_ = {};
    // No other thread holds this environment yet, so dense_ is set plainly.
    env.dense_ = env.end_of_run(0);
    // Every index must stay below next_index: a smaller value (a damaged encoding) would let the
    // next variable take, and overwrite, a decoded one.
    const auto lowest_free = static_cast<uint32_t>(
        std::min<uint64_t>(highest_plus_one_, std::numeric_limits<uint32_t>::max()));
    // Example: next_index 5 with highest index 9 gives 10; next_index 20 stays 20.
    env.next_index_ = std::max(next_index.value_or(0), lowest_free);
    return std::move(env);
}

Environment Environment::copy_with_new_id() const {
    // Built without an id; the copy takes a fresh one only at the end, once its pages are copied.
    Environment out{NoId{}};
    // Copied pages get storage of their own, never the source's shared block.
    out.pages_.resize(pages_.size());
    for (std::size_t p = 0; p < pages_.size(); ++p)
        if (pages_[p] != nullptr) out.pages_[p] = copy_page(*pages_[p], p);
    out.names_ = names_;
    out.count_ = count_;
    out.nan_bound_count_ = nan_bound_count_;
    out.next_index_ = next_index_;
    out.dense_ = std::atomic_ref<uint32_t>(dense_).load(std::memory_order_relaxed);
    out.id_ = take_environment_id();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Environment: operations

Result<uint32_t> Environment::add_variable(std::string_view name, Vtype vtype,
                                           const std::optional<LazyBounds>& lazy) {
    QM_TRY(validate_variable_name(name));
    if (contains(name)) return fail(ModelError::VariableExists(std::string(name)));
    QM_TRY_ASSIGN(const Bounds b, bounds_for_vtype(vtype, lazy));
    VariableEntry e;
    e.name = std::string(name);
    e.vtype = vtype;
    e.lower = b.lower;
    e.upper = b.upper;
    // The index is taken only after every check has passed, so a failed add uses up no index.
    const uint32_t index = take_next_index();
    place(index, std::move(e));
    return index;
}

Result<uint32_t> Environment::add_variable_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<LazyBounds>& lazy,
    std::optional<std::span<const uint64_t>> numbers) {
    auto first = add_variable(name, vtype, lazy);
    // Only a taken name leads to the fallback; success and any other error return as they are.
    if (first.has_value() || first.error().kind() != ModelError::Kind::VariableExists) return first;
    std::string suffix;
    // The suffix is the sqids encoding of the given numbers, or else of the index now holding the
    // name, and the new name is name + '_' + suffix. If that name is taken too, the second add
    // fails without another try.
    if (numbers.has_value()) {
        suffix = sqids_encode(*numbers);
    } else {
        const auto holder = index_of(name);
        check_invariant(holder.has_value(), "add_variable_with_fallback: name holder vanished");
        const uint64_t n = *holder;
        suffix = sqids_encode(std::span<const uint64_t>(&n, 1));
    }
    std::string derived;
    derived.reserve(name.size() + 1 + suffix.size());
    derived.append(name);
    derived += '_';
    derived += suffix;
    return add_variable(derived, vtype, lazy);
}

Result<uint32_t> Environment::create_inverse(uint32_t index) {
    // Precondition: the variable exists; otherwise this raises InternalFailure rather than a model
    // error.
    const VariableEntry* e = slot(index);
    check_invariant(e != nullptr, "create_inverse: the variable does not exist");
    if (e->vtype != Vtype::Binary)
        return fail(ModelError::InvalidInversion("vtype " + std::string(to_text(e->vtype)) +
                                                 " cannot be inverted"));
    // The partner name is checked before an index is taken; both entries end up linked to each
    // other.
    std::string partner = inverse_name(e->name);
    if (contains(partner)) return fail(ModelError::VariableExists(std::move(partner)));
    const uint32_t j = take_next_index();
    VariableEntry inv;
    inv.name = std::move(partner);
    inv.vtype = Vtype::InvertedBinary;
    inv.lower = 0.0;
    inv.upper = 1.0;
    inv.inverse = index;
    place(j, std::move(inv));
    slot(index)->inverse = j;  // re-read: place() may have allocated a page
    return j;
}

void Environment::remove_variable(uint32_t index) {
    const auto [p, s] = locate(index);
    const VariableEntry* e = slot(index);
    check_invariant(e != nullptr, "remove_variable: the variable does not exist");
    // The name is unmapped while the entry still exists, since its tag is computed from the name.
    names_.erase(name_tag(e->name), index);
    if (nan_bounded(*e)) --nan_bound_count_;
    Page& page = *pages_[p];
    page.erase(s);
    --count_;
    // Removing an index inside the run shortens it: with dense_ at 10, removing 4 sets dense_ to
    // 4.
    if (index < std::atomic_ref<uint32_t>(dense_).load(std::memory_order_relaxed))
        std::atomic_ref<uint32_t>(dense_).store(index, std::memory_order_release);
    if (page.live == 0) pages_[p].reset();  // an empty page gives its memory back
}

Result<const VariableEntry*> Environment::entry(uint32_t index) const {
    // The returned pointer is valid only while the caller's guard is held and the variable stays.
    const VariableEntry* e = slot(index);
    if (e == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(index)));
    return e;
}

const VariableEntry& Environment::entry_unchecked(uint32_t index) const {
    const VariableEntry* e = slot(index);
    check_invariant(e != nullptr, "entry_unchecked: the variable does not exist");
    return *e;
}

std::optional<uint32_t> Environment::index_of(std::string_view name) const {
    const uint32_t* id = names_.find(name_tag(name), [&](uint32_t i) {
        const VariableEntry* e = slot(i);
        return e != nullptr && e->name == name;
    });
    if (id == nullptr) return std::nullopt;
    return *id;
}

Result<Vtype> Environment::vtype_of(std::string_view name) const {
    const auto i = index_of(name);
    if (!i.has_value()) return fail(ModelError::VariableNotExisting(std::string(name)));
    return entry_unchecked(*i).vtype;
}

std::vector<uint32_t> Environment::indices() const {
    std::vector<uint32_t> out;
    out.reserve(count_);
    for_each([&](uint32_t i, const VariableEntry&) { out.push_back(i); });
    return out;
}

std::vector<std::pair<uint32_t, VariableEntry>> Environment::entries() const {
    std::vector<std::pair<uint32_t, VariableEntry>> out;
    out.reserve(count_);
    for_each([&](uint32_t i, const VariableEntry& e) { out.emplace_back(i, e); });
    return out;
}

bool Environment::same_contents_and_indices(const Environment& other) const {
    // Equal counts, plus every entry of this found at its own index in other, mean both hold
    // exactly the same indices.
    if (count_ != other.count_ || next_index_ != other.next_index_) return false;
    bool same = true;
    for_each([&](uint32_t i, const VariableEntry& e) {
        if (!same) return;
        const VariableEntry* o = other.slot(i);
        // Entries compare field by field, bounds bit-for-bit equal as floats.
        same = o != nullptr && *o == e;
    });
    return same;
}

std::size_t Environment::memory_bytes() const noexcept {
    // An estimate: dense pages are charged their full size whatever their live count.
    std::size_t bytes = pages_.capacity() * sizeof(std::unique_ptr<Page>) + names_.memory_bytes();
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        if (pages_[p] == nullptr) continue;
        const Page& page = *pages_[p];
        bytes += sizeof(Page);
        if (page.dense()) {
            const std::size_t size = page_span(p).size;
            bytes += size * sizeof(VariableEntry) + (size + 63) / 64 * sizeof(uint64_t);
        } else {
            bytes += page.slots.capacity() * sizeof(uint16_t) +
                     page.items.capacity() * sizeof(VariableEntry);
        }
    }
    for_each([&](uint32_t, const VariableEntry& e) {
        // Names with capacity up to 15 are taken to fit in the string's inline buffer, so they add
        // no heap bytes.
        if (e.name.capacity() > 15) bytes += e.name.capacity() + 1;
    });
    return bytes;
}

}  // namespace qm
