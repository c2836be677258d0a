/*
 * Implements the out-of-line members of the term parts. Linear and Quadratic scale, negate and
 * print their sorted entries. HigherOrder stores each compact key end to end in pool_, with its
 * end offset and runs flag in ends_, its coefficient in coefficients_ and its entry number in a
 * hash index. entry() inserts keys and resets the expanded-list count, so the next indices() call
 * for a key with repeats rebuilds those lists once while other readers wait on a flag.
 */
#include "core/expression/terms.hpp"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include "support/hash_mix.hpp"
#include "support/internal_failure.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

// Shared by the Linear and Quadratic debug texts, so a linear term and a quadratic partner print
// in the same record shape.
void append_one_var_term(std::string& out, std::uint32_t idx, double bias) {
    DebugRecord term(out, "OneVarTerm");
    term.field("idx").append(std::to_string(idx));
    append_debug_float(term.field("bias"), bias);
    term.finish();
}

}  // namespace

// ----- Linear ---------------------------------------------------------------------------------

void Linear::merge(const Linear& other) {
    // Merging into itself would read spans over the storage that add_term writes. The copy keeps
    // the source fixed, so each entry gains its value from before the merge.
    if (&other == this) {
        Linear copy(other);
        merge(copy);
        return;
    }
    auto idx = other.indices();
    auto bias = other.biases();
    // add_term ignores a 0.0 bias, so zero entries of `other` create nothing here.
    for (std::size_t k = 0; k < idx.size(); ++k) add_term(idx[k], bias[k]);
}

// No zero rule applies here: scaling by 0.0 keeps every entry, now with a zero coefficient.
void Linear::scale(double factor) {
    for (double& b : terms_.values_mut()) b *= factor;
}

void Linear::negate() {
    for (double& b : terms_.values_mut()) b = -b;
}

std::string Linear::debug_text() const {
    std::string out;
    DebugRecord record(out, "Linear");
    DebugSequence list = DebugSequence::list(record.field("biases"));
    for (std::size_t k = 0; k < size(); ++k)
        append_one_var_term(list.item(), indices()[k], biases()[k]);
    list.finish();
    record.finish();
    return out;
}

// ----- Quadratic ------------------------------------------------------------------------------

bool Neighborhood::sums_to_zero() const noexcept {
    // -0.0 is the identity of float addition, so a lone -0.0 sums to itself. The == test treats
    // both zeros alike and fails for NaN. Example: {1.0, -1.0} sums to 0.0 and gives true.
    double sum = -0.0;
    for (double b : biases_) sum += b;
    return sum == 0.0;
}

std::vector<Neighborhood> Quadratic::rows() const {
    std::vector<Neighborhood> out;
    // The Neighborhoods are views and become invalid when this Quadratic changes.
    for_each_row([&](Neighborhood n) { out.push_back(n); });
    return out;
}

void Quadratic::scale(double factor) {
    for (double& b : terms_.values_mut()) b *= factor;
}

void Quadratic::negate() {
    for (double& b : terms_.values_mut()) b = -b;
}

std::string Quadratic::debug_text() const {
    std::string out;
    DebugRecord record(out, "Quadratic");
    DebugSequence rows = DebugSequence::list(record.field("adj"));
    // for_each_row groups consecutive keys with the same row, so each callback sees one row's
    // partners in ascending order.
    for_each_row([&](Neighborhood n) {
        DebugRecord row(rows.item(), "TwoVarTerm");
        row.field("idx").append(std::to_string(n.row()));
        std::string& hood = row.field("neighborhood");
        hood.append("Neighborhood(");
        DebugSequence partners = DebugSequence::list(hood);
        for (std::size_t k = 0; k < n.size(); ++k)
            append_one_var_term(partners.item(), n.partner(k), n.bias(k));
        partners.finish();
        hood.push_back(')');
        row.finish();
    });
    rows.finish();
    record.finish();
    return out;
}

// ----- TermProductRef -------------------------------------------------------------------------

TermProduct TermProductRef::to_product() const {
    // Only a higher-order term needs its key expanded. Example: runs words {2,2,7,1} give indices
    // {2,2,7}.
    TermProduct p{kind, coefficient, first, second, {}};
    if (kind == TermProduct::Kind::HigherOrder)
        for (std::size_t d = 0; d < key.distinct(); ++d)
            p.indices.insert(p.indices.end(), key.count(d), key.index(d));
    return p;
}

// ----- HigherOrder ----------------------------------------------------------------------------

std::size_t HigherOrder::Key::degree() const noexcept {
    // Without runs, each word is one factor; with runs, the counts at odd positions are summed.
    // Example: {2,2,7,1} gives 3.
    if (!runs) return words.size();
    std::size_t d = 0;
    for (std::size_t k = 1; k < words.size(); k += 2) d += words[k];
    return d;
}

void HigherOrder::KeyBuffer::push_run(std::uint32_t index, std::uint32_t count) {
    // While building, words_ holds (index, count) pairs, so words_[size - 2] is the last index
    // pushed. Example: push_run(2,1) twice gives {2,2} with runs_ set.
    if (!words_.empty() && words_[words_.size() - 2] == index) {
        words_.back() += count;
        runs_ = true;
        return;
    }
    words_.push_back(index);
    words_.push_back(count);
    if (count > 1) runs_ = true;
}

HigherOrder::Key HigherOrder::KeyBuffer::key() const {
    // Without repeats every count is 1, so the counts are stripped into plain_. Example: {3,1,5,1}
    // becomes {3,5}. The returned Key views this buffer and lasts only until its next use.
    if (runs_) return Key{words_, true};
    plain_.clear();
    for (std::size_t k = 0; k < words_.size(); k += 2) plain_.push_back(words_[k]);
    return Key{plain_, false};
}

HigherOrder::Key HigherOrder::KeyBuffer::encode_sorted(std::span<const std::uint32_t> sorted) {
    // The check comes before clear(), so a rejected call leaves the buffer as it was.
    if (sorted.empty()) throw InternalFailure("higher-order term without variables");
    clear();
    for (std::uint32_t i : sorted) push_run(i, 1);
    return key();
}

HigherOrder::Key HigherOrder::KeyBuffer::encode(std::span<const std::uint32_t> indices) {
    // An already sorted list is encoded in place; only an unsorted one is copied into sorted_.
    if (std::is_sorted(indices.begin(), indices.end())) return encode_sorted(indices);
    sorted_.assign(indices.begin(), indices.end());
    std::sort(sorted_.begin(), sorted_.end());
    return encode_sorted(sorted_);
}

// The expanded caches are not copied. The copy starts with expanded_count_ at 0 and builds them on
// its first read.
HigherOrder::HigherOrder(const HigherOrder& o)
    : pool_(o.pool_), ends_(o.ends_), coefficients_(o.coefficients_), index_(o.index_) {}

HigherOrder::HigherOrder(HigherOrder&& o) noexcept
    : pool_(std::move(o.pool_)),
      ends_(std::move(o.ends_)),
      coefficients_(std::move(o.coefficients_)),
      index_(std::exchange(o.index_, {})),
      expanded_(std::move(o.expanded_)),
      expanded_at_(std::move(o.expanded_at_)),
      expanded_count_(o.expanded_count_.exchange(0)) {
    // The source is left as a valid empty map, with its index and count already exchanged out.
    o.clear();
}

HigherOrder& HigherOrder::operator=(const HigherOrder& o) {
    if (this != &o) {
        // Copy first, then move: if copying throws, *this is unchanged.
        HigherOrder copy(o);
        *this = std::move(copy);
    }
    return *this;
}

HigherOrder& HigherOrder::operator=(HigherOrder&& o) noexcept {
    if (this != &o) {
        pool_ = std::move(o.pool_);
        ends_ = std::move(o.ends_);
        coefficients_ = std::move(o.coefficients_);
        index_ = std::exchange(o.index_, {});
        expanded_ = std::move(o.expanded_);
        expanded_at_ = std::move(o.expanded_at_);
        expanded_count_.store(o.expanded_count_.exchange(0));
        o.clear();
    }
    return *this;
}

HigherOrder HigherOrder::with_capacity(std::size_t n) {
    HigherOrder h;
    h.coefficients_.reserve(n);
    h.ends_.reserve(n);
    // Three pool words per term is the size of a three-factor key without repeats.
    h.pool_.reserve(3 * n);
    h.index_.reserve(n);
    return h;
}

std::string HigherOrder::key_of(std::span<const std::uint32_t> indices) {
    if (indices.empty()) throw InternalFailure("higher-order term without variables");
    std::vector<std::uint32_t> sorted(indices.begin(), indices.end());
    // Sorting makes the text canonical. Example: {10,2,3} gives "2-3-10". A 16-char buffer holds
    // any 32-bit decimal.
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    out.reserve(sorted.size() * 4);
    char buf[16];
    bool first = true;
    for (std::uint32_t i : sorted) {
        if (!first) out += '-';
        first = false;
        auto res = std::to_chars(buf, buf + sizeof buf, i);
        out.append(buf, res.ptr);
    }
    return out;
}

std::vector<std::uint32_t> HigherOrder::key_indices(std::string_view key) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t dash = key.find('-', pos);
        std::string_view piece =
            key.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        std::uint32_t value = 0;
        auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // Rejects an empty piece (leading, trailing or doubled dash), trailing non-digits and
        // values beyond 32 bits. Example: "2-2-7" gives {2,2,7}.
        if (piece.empty() || res.ec != std::errc() || res.ptr != piece.data() + piece.size())
            throw InternalFailure("malformed higher-order key: " + std::string(key));
        out.push_back(value);
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    return out;
}

std::string HigherOrder::key(std::size_t k) const {
    const Key key = key_view(k);
    std::string out;
    char buf[16];
    for (std::size_t d = 0; d < key.distinct(); ++d) {
        auto res = std::to_chars(buf, buf + sizeof buf, key.index(d));
        // Each distinct index is formatted once and written count times. Example: words {2,2,7,1}
        // give "2-2-7".
        for (std::uint32_t c = 0; c < key.count(d); ++c) {
            if (!out.empty()) out += '-';
            out.append(buf, res.ptr);
        }
    }
    return out;
}

std::uint64_t HigherOrder::hash_of(Key key) noexcept {
    // The seed mixes in the word count and the runs flag, so keys with equal words but different
    // forms hash apart.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (key.words.size() * 2 + (key.runs ? 1 : 0));
    for (std::uint32_t i : key.words) {
        h = (h ^ i) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
    }
    // Final avalanche, so that every bit of every index reaches the bits the table uses.
    return avalanche64(h);
}

const std::uint32_t* HigherOrder::find(Key key, std::uint32_t tag) const {
    // The tag narrows the candidates; the full key comparison settles collisions.
    return index_.find(tag, [&](std::uint32_t id) { return key_view(id) == key; });
}

double HigherOrder::get(Key key) const noexcept {
    const std::uint32_t* id = find(key, detail::table_tag(hash_of(key)));
    return id == nullptr ? 0.0 : coefficients_[*id];
}

double HigherOrder::get(std::span<const std::uint32_t> indices) const {
    // A per-thread buffer lets concurrent const readers encode without sharing scratch. The Key it
    // returns is used before this thread's next call.
    thread_local KeyBuffer buffer;
    return get(buffer.encode(indices));
}

double& HigherOrder::entry(Key key) {
    if (key.words.empty()) throw InternalFailure("higher-order term without variables");
    const std::uint32_t tag = detail::table_tag(hash_of(key));
    if (const std::uint32_t* id = find(key, tag)) return coefficients_[*id];
    // Entry numbers go into the index as 32-bit values, so no insert is allowed past this count.
    if (coefficients_.size() >= 0xFFFFFFFEu) throw InternalFailure("too many higher-order terms");
    if (!pool_.empty() && key.words.data() >= pool_.data() &&
        key.words.data() < pool_.data() + pool_.size()) {
        // A key of this very map (it is then stored already, so this cannot happen; be safe).
        std::vector<std::uint32_t> copy(key.words.begin(), key.words.end());
        return entry(Key{copy, key.runs});
    }
    // Room first (growing geometrically), so that nothing changes when an allocation fails.
    auto room_for_one = [](auto& v) {
        if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : 2 * v.size());
    };
    room_for_one(ends_);
    room_for_one(coefficients_);
    index_.reserve(coefficients_.size() + 1);
    // This is the only allocation left after the reserves. If it throws, no other member has
    // changed yet.
    pool_.insert(pool_.end(), key.words.begin(), key.words.end());
    // The end offset carries the runs flag in its top bit. Key k starts where key k-1 ends.
    ends_.push_back(static_cast<std::uint64_t>(pool_.size()) | (key.runs ? kRunsBit : 0));
    // The new entry's number is the current count, taken before the coefficient is pushed.
    index_.insert_new(tag, static_cast<std::uint32_t>(coefficients_.size()));
    coefficients_.push_back(0.0);
    // The expanded lists are rebuilt whole on the next read, never extended: readers that share
    // the map may hold spans into them, and extending would move them under those readers.
    if (expanded_count_.load(std::memory_order_relaxed) != 0)
        expanded_count_.store(0, std::memory_order_relaxed);
    // The reference is valid until the next insertion, which may grow coefficients_.
    return coefficients_.back();
}

double& HigherOrder::entry_sorted(std::span<const std::uint32_t> sorted) {
    thread_local KeyBuffer buffer;
    return entry(buffer.encode_sorted(sorted));
}

double& HigherOrder::entry(std::span<const std::uint32_t> indices) {
    thread_local KeyBuffer buffer;
    return entry(buffer.encode(indices));
}

// key_indices returns ascending indices with repeats, which entry(span) then encodes.
double& HigherOrder::entry_key(std::string_view key) {
    std::vector<std::uint32_t> idx = key_indices(key);
    return entry(std::span<const std::uint32_t>(idx));
}

double HigherOrder::add_term(std::span<const std::uint32_t> indices, double coefficient) {
    // entry() inserts 0.0 when the key is absent, so adding 0.0 still creates the entry.
    double& slot = entry(indices);
    slot = slot + coefficient;
    return slot;
}

// The expanded lists of keys with repeats, built for every entry on the first request after a
// change and then read by everyone (concurrent readers wait for the one that builds them).
std::span<const std::uint32_t> HigherOrder::expanded(std::size_t k) const {
    // Only the thread that sets expanding_ builds. It checks the count again because another
    // builder may have finished meanwhile. The others yield until the acquire load sees a count
    // above k.
    while (expanded_count_.load(std::memory_order_acquire) <= k) {
        bool expected = false;
        if (expanding_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            if (expanded_count_.load(std::memory_order_relaxed) <= k) {
                try {
                    expand_to_end();
                } catch (...) {
                    // The flag is released before rethrowing, so a failed build does not block
                    // later readers.
                    expanding_.store(false, std::memory_order_release);
                    throw;
                }
            }
            expanding_.store(false, std::memory_order_release);
        } else {
            std::this_thread::yield();
        }
    }
    return std::span<const std::uint32_t>(expanded_).subspan(expanded_at_[k],
                                                             expanded_at_[k + 1] - expanded_at_[k]);
}

void HigherOrder::expand_to_end() const {
    std::size_t from = expanded_count_.load(std::memory_order_relaxed);
    // After any insert the count is 0, so the lists are rebuilt whole rather than extended.
    if (from == 0) {
        expanded_.clear();
        expanded_at_.assign(1, 0);
    }
    for (std::size_t k = from; k < size(); ++k) {
        const Key key = key_view(k);
        // A key without runs adds no words, so its range stays empty; indices() never reads it for
        // such keys.
        if (key.runs)
            for (std::size_t d = 0; d < key.distinct(); ++d)
                expanded_.insert(expanded_.end(), key.count(d), key.index(d));
        expanded_at_.push_back(expanded_.size());
    }
    // This release pairs with the acquire load in expanded(), publishing the finished lists.
    expanded_count_.store(size(), std::memory_order_release);
}

std::size_t HigherOrder::degree() const noexcept {
    std::size_t d = 0;
    for (std::size_t k = 0; k < ends_.size(); ++k) d = std::max(d, key_view(k).degree());
    return d;
}

double HigherOrder::coefficient_sum() const noexcept {
    // Starting at -0.0 keeps an all -0.0 sum at -0.0. An empty map gives -0.0.
    double sum = -0.0;
    for (double c : coefficients_) sum += c;
    return sum;
}

bool HigherOrder::has_nonzero() const noexcept {
    // Written as !(c == 0.0) so that NaN counts as non-zero.
    return std::any_of(coefficients_.begin(), coefficients_.end(),
                       [](double c) { return !(c == 0.0); });
}

bool HigherOrder::coefficients_equal(const HigherOrder& a, const HigherOrder& b) {
    auto one_way = [](const HigherOrder& x, const HigherOrder& y) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            // A key missing from y reads as 0.0, so a stored zero matches absence. NaN never
            // compares equal, so any NaN gives false.
            if (!(x.coefficient(k) == y.get(x.key_view(k)))) return false;
        }
        return true;
    };
    // Both directions are needed, so keys present only in b are checked too.
    return one_way(a, b) && one_way(b, a);
}

void HigherOrder::scale(double factor) noexcept {
    for (double& c : coefficients_) c *= factor;
}

void HigherOrder::scale_into_empty(double factor) noexcept {
    // Adding 0.0 turns a -0.0 product into 0.0. Example: c = 2 with factor -0.0 gives -0.0, which
    // lands as 0.0.
    for (double& c : coefficients_) c = 0.0 + c * factor;
}

void HigherOrder::negate() noexcept {
    for (double& c : coefficients_) c = -c;
}

// The vectors keep their capacity.
void HigherOrder::clear() noexcept {
    pool_.clear();
    ends_.clear();
    coefficients_.clear();
    index_.clear();
    expanded_.clear();
    expanded_at_.clear();
    expanded_count_.store(0, std::memory_order_relaxed);
}

std::size_t HigherOrder::allocated_bytes() const noexcept {
    return pool_.capacity() * sizeof(std::uint32_t) + ends_.capacity() * sizeof(std::uint64_t) +
           coefficients_.capacity() * sizeof(double) + index_.memory_bytes() +
           expanded_.capacity() * sizeof(std::uint32_t) +
           expanded_at_.capacity() * sizeof(std::size_t);
}

std::string HigherOrder::debug_text() const {
    std::string out;
    DebugRecord record(out, "HigherOrder");
    DebugSequence entries = DebugSequence::map(record.field("entries"));
    for (std::size_t k = 0; k < size(); ++k) {
        std::string& entry = entries.item();
        // Each entry prints as quoted key text, then ": " and the coefficient.
        append_debug_quoted(entry, key(k));
        append_debug_float(entry.append(": "), coefficients_[k]);
    }
    entries.finish();
    record.finish();
    return out;
}

}  // namespace qm
