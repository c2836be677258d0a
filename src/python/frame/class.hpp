#pragma once
// Classes: static descriptions, their item blocks, type objects and instances.
//
// A class is a C++ value type T with a static `spec` member (a ClassSpec). Its instances are
// Python objects laid out as [PyObject header | borrow flag | creating thread | live | T]. The
// class object is a heap type named "builtins.<Name>", created once per process on first use
// from the class's blocks (in the listed order) and then completed by setting its class
// attributes. See README.md in this directory for how to declare a class.
#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/frame/py_err.hpp"

namespace qm::py {

struct ClassSpec;

// One item of a block: a method, property half, class attribute or type slot. Items are made
// by the item makers of entry.hpp (method<...>, getter<...>, the slot makers).
struct Item {
    enum class Kind : std::uint8_t { Method, Getter, Setter, ClassAttr, Slot };
    using AttrFn = PyObject* (*)();  // new reference, or null with an exception set

    Kind kind;
    const char* name = nullptr;       // methods, properties, class attributes
    const char* signature = nullptr;  // methods and __new__: the text signature
    const char* doc = nullptr;        // the docstring (after the signature, when there is one)
    int flags = 0;                    // METH_* of methods
    int slot = 0;                     // Py_tp_* / Py_nb_* / Py_mp_* / Py_sq_* of slots
    union Fn {
        void* none;
        PyCFunctionFastWithKeywords fast_kw;
        getter get;
        setter set;
        AttrFn attr;
        unaryfunc unary;
        binaryfunc binary;
        ternaryfunc ternary;
        richcmpfunc richcmp;
        lenfunc len;  // also hashfunc
        inquiry predicate;
        objobjproc objobj;
        objobjargproc objobjarg;
        newfunc new_;
        constexpr Fn() : none(nullptr) {}
        constexpr Fn(PyCFunctionFastWithKeywords f) : fast_kw(f) {}
        constexpr Fn(getter f) : get(f) {}
        constexpr Fn(setter f) : set(f) {}
        constexpr Fn(AttrFn f) : attr(f) {}
        constexpr Fn(unaryfunc f) : unary(f) {}
        constexpr Fn(binaryfunc f) : binary(f) {}
        constexpr Fn(ternaryfunc f) : ternary(f) {}
        constexpr Fn(richcmpfunc f) : richcmp(f) {}
        constexpr Fn(lenfunc f) : len(f) {}
        constexpr Fn(inquiry f) : predicate(f) {}
        constexpr Fn(objobjproc f) : objobj(f) {}
        constexpr Fn(objobjargproc f) : objobjarg(f) {}
        constexpr Fn(newfunc f) : new_(f) {}
    } fn;
};

// A block: a static table of items of one class. A class lists its blocks in class-dict order;
// a block is any `constexpr Item name[]` array (or a Block naming one, to share it across files).
using Block = std::span<const Item>;

// --- Instance layout ---

struct InstanceHeader {
    PyObject ob_base;
    // Borrow flag: 0 free, n > 0 shared by n borrowers, -1 borrowed exclusively. Every change
    // happens with the interpreter lock held (no borrow is taken or given back without it), which
    // orders them; so a change is a plain load and store, no read-modify-write instruction.
    std::atomic<std::intptr_t> borrow;
    unsigned long thread;  // creating thread (checked for thread-bound classes)
    // The value is constructed. An instance allocated without the class's constructor (for
    // example by object.__new__ once Python code replaced __new__) has zeroed memory: it is
    // never live, and every borrow of it fails.
    bool live;
};

template <class T>
inline constexpr std::size_t value_offset =
    (sizeof(InstanceHeader) + alignof(T) - 1) / alignof(T) * alignof(T);

inline InstanceHeader* header_of(PyObject* object) {
    return reinterpret_cast<InstanceHeader*>(object);
}

template <class T>
T& value_of(PyObject* object) {
    return *std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(object) + value_offset<T>));
}

// The Python object that holds `value` (a value inside an instance only).
template <class T>
PyObject* object_of(const T& value) {
    return reinterpret_cast<PyObject*>(const_cast<char*>(reinterpret_cast<const char*>(&value)) -
                                       value_offset<T>);
}
// A new reference to it.
template <class T>
Ref self_ref(const T& value) {
    return Ref::borrow(object_of(value));
}

// Lifecycle of a class object (process-wide, one per class).
struct TypeCell {
    PyTypeObject* type = nullptr;
    std::atomic<bool> completed = false;
    std::mutex mutex;                       // guards `completing`
    std::vector<unsigned long> completing;  // threads completing the class right now
};

struct ClassOptions {
    bool subclassable = false;  // Python classes may derive from it
    bool thread_bound = false;  // instances may only be used on their creating thread
    bool mapping = false;       // keys are no positions: no sequence slots, no old-style iteration
    const char* doc = nullptr;  // docstring of a class without a constructor (one has its own)
};

// Values that hold Python objects take part in garbage collection: a value type with
//     int traverse(visitproc visit, void* arg) const;   // Py_VISIT each object it holds
// makes its class a garbage-collected one; an optional
//     void clear();                                      // drops the objects it holds
// breaks reference cycles through it.
template <class T>
concept Traversable = requires(const T& value, visitproc visit, void* arg) {
    { value.traverse(visit, arg) } -> std::same_as<int>;
};
template <class T>
concept Clearable = requires(T& value) { value.clear(); };

template <class T>
void dealloc_instance(PyObject* object) noexcept;
template <class T>
int traverse_instance(PyObject* object, visitproc visit, void* arg) noexcept;
template <class T>
int clear_instance(PyObject* object) noexcept;

// Names the C++ type of a class when its spec is defined: ClassSpec{class_of<T>, ...}.
template <class T>
inline constexpr std::type_identity<T> class_of{};

// The static description of a class. Defined once per class, with its item arrays in class-dict
// order:
//     const ClassSpec PyVtype::spec{class_of<PyVtype>, "PyVtype", {capsule_items, vtype_items}};
// A class whose items come from several areas is defined where they meet (the module's class
// catalogue), from the blocks each area exports.
struct ClassSpec {
    static constexpr std::size_t kMaxBlocks = 16;

    template <class T>
    constexpr ClassSpec(std::type_identity<T>, const char* python_name,
                        std::initializer_list<Block> block_list, ClassOptions options = {})
        : name(python_name),
          subclassable(options.subclassable),
          thread_bound(options.thread_bound),
          mapping(options.mapping),
          doc(options.doc),
          basicsize(py::value_offset<T> + sizeof(T)),
          value_offset(py::value_offset<T>),
          dealloc(&dealloc_instance<T>) {
        static_assert(alignof(T) <= 16, "instance values need at most 16-byte alignment");
        static_assert(std::is_nothrow_move_constructible_v<T>,
                      "instance values must be nothrow move constructible");
        if constexpr (Traversable<T>) traverse = &traverse_instance<T>;
        if constexpr (Clearable<T>) clear = &clear_instance<T>;
        if (block_list.size() > kMaxBlocks) throw "too many blocks";
        std::size_t i = 0;
        for (Block b : block_list) blocks[i++] = b;
    }
    ClassSpec(const ClassSpec&) = delete;
    ClassSpec& operator=(const ClassSpec&) = delete;

    const char* name;  // Python name; the type is "builtins.<name>"
    bool subclassable;
    bool thread_bound;
    bool mapping;
    const char* doc;
    std::array<Block, kMaxBlocks> blocks{};  // walk order; unused entries empty
    std::size_t basicsize;
    std::size_t value_offset;  // of the value in an instance
    destructor dealloc;
    traverseproc traverse = nullptr;  // garbage-collected classes only
    inquiry clear = nullptr;
    mutable TypeCell cell;
};

// A C++ type that is a class of the module.
template <class T>
concept PyClass = requires {
    { T::spec } -> std::convertible_to<const ClassSpec&>;
};

// --- Class objects ---

// The class object (borrowed; lives for the whole process), created and completed on first use.
// Failure: RuntimeError "An error occurred while initializing class {}" with the cause.
PyResult<PyTypeObject*> lazy_type_object(const ClassSpec& spec);
// The same for every other use: a failure is written as unraisable and then thrown as the
// internal failure "failed to create type object for `{}`".
PyTypeObject* type_object(const ClassSpec& spec);
template <PyClass T>
PyTypeObject* type_object() {
    return type_object(T::spec);
}

// An instance of the class exists only once its class object does, so an instance of exactly the
// class is recognised by the stored class object alone (no call); only other types need the
// completed class object.
inline bool is_instance(PyObject* object, const ClassSpec& spec) {
    return Py_TYPE(object) == spec.cell.type ||
           PyType_IsSubtype(Py_TYPE(object), type_object(spec)) != 0;
}
template <PyClass T>
bool is_instance(PyObject* object) {
    return is_instance(object, T::spec);
}
// An instance of exactly T's class (no subclass) whose value was constructed: fast paths may
// read its value directly.
template <PyClass T>
bool is_exact_live(PyObject* object) {
    return Py_TYPE(object) == T::spec.cell.type && header_of(object)->live;
}

// TypeError "'{type}' object cannot be cast as '{class}'".
PyErr cast_error(PyObject* object, const char* class_name);

// --- Borrowing ---

PyErr already_borrowed();          // RuntimeError "Already borrowed"
PyErr already_mutably_borrowed();  // RuntimeError "Already mutably borrowed"
// TypeError "'{class}' object was created without its constructor" for an instance that holds
// no value.
PyErr blank_instance(const ClassSpec& spec);
// Throws the internal failure of a thread-bound instance used on another thread.
void check_thread(PyObject* object, const ClassSpec& spec);

// Takes a shared / exclusive borrow of an instance of `spec`'s class (the type is not checked
// here): fails for an instance without a value, checks the thread of a thread-bound class, then
// the flag ("Already mutably borrowed" / "Already borrowed"). Release with release_*.
inline PyResult<void> acquire_shared(PyObject* object, const ClassSpec& spec) {
    InstanceHeader* header = header_of(object);
    if (!header->live) [[unlikely]]
        return raise(blank_instance(spec));
    if (spec.thread_bound) check_thread(object, spec);
    const std::intptr_t state = header->borrow.load(std::memory_order_relaxed);
    if (state < 0) return raise(already_mutably_borrowed());
    header->borrow.store(state + 1, std::memory_order_relaxed);
    return {};
}
inline PyResult<void> acquire_exclusive(PyObject* object, const ClassSpec& spec) {
    InstanceHeader* header = header_of(object);
    if (!header->live) [[unlikely]]
        return raise(blank_instance(spec));
    if (spec.thread_bound) check_thread(object, spec);
    if (header->borrow.load(std::memory_order_relaxed) != 0) return raise(already_borrowed());
    header->borrow.store(-1, std::memory_order_relaxed);
    return {};
}
inline void release_shared(PyObject* object) {
    auto& flag = header_of(object)->borrow;
    flag.store(flag.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}
inline void release_exclusive(PyObject* object) {
    header_of(object)->borrow.store(0, std::memory_order_relaxed);
}

// A shared borrow of an instance, released on destruction.
template <class T>
class SharedBorrow {
public:
    static PyResult<SharedBorrow> take(PyObject* object) {
        if (auto taken = acquire_shared(object, T::spec); !taken)
            return raise(std::move(taken).error());
        return SharedBorrow(object);
    }
    SharedBorrow(SharedBorrow&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (object_) release_shared(object_);
    }
    const T& get() const { return value_of<T>(object_); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    PyObject* object() const { return object_; }

private:
    explicit SharedBorrow(PyObject* object) : object_(object) {}
    PyObject* object_;
};

// An exclusive borrow of an instance, released on destruction.
template <class T>
class ExclusiveBorrow {
public:
    static PyResult<ExclusiveBorrow> take(PyObject* object) {
        if (auto taken = acquire_exclusive(object, T::spec); !taken)
            return raise(std::move(taken).error());
        return ExclusiveBorrow(object);
    }
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (object_) release_exclusive(object_);
    }
    T& get() const { return value_of<T>(object_); }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    PyObject* object() const { return object_; }

private:
    explicit ExclusiveBorrow(PyObject* object) : object_(object) {}
    PyObject* object_;
};

// Instance check, then shared / exclusive borrow.
template <PyClass T>
PyResult<SharedBorrow<T>> borrow_shared(PyObject* object) {
    if (!is_instance<T>(object)) return raise(cast_error(object, T::spec.name));
    return SharedBorrow<T>::take(object);
}
template <PyClass T>
PyResult<ExclusiveBorrow<T>> borrow_exclusive(PyObject* object) {
    if (!is_instance<T>(object)) return raise(cast_error(object, T::spec.name));
    return ExclusiveBorrow<T>::take(object);
}

// --- Instances ---

// Allocates an instance of T's class holding the value that `make()` returns, built in place.
void init_header(PyObject* object, const ClassSpec& spec);
template <PyClass T, class Make>
PyResult<Ref> emplace_instance(Make&& make, PyTypeObject* type = nullptr) {
    if (!type) type = type_object<T>();
    Ref object = Ref::steal(type->tp_alloc(type, 0));
    if (!object) return raise(PyErr::fetch());
    init_header(object.get(), T::spec);
    new (&value_of<T>(object.get())) T(std::forward<Make>(make)());
    header_of(object.get())->live = true;
    return object;
}
// Allocates an instance of `type` (T's class or a Python subclass of it) holding `value` (moved
// in place once).
template <PyClass T>
PyResult<Ref> new_instance(T&& value, PyTypeObject* type = nullptr) {
    return emplace_instance<T>([&]() -> T&& { return std::move(value); }, type);
}

// Thread-bound instance released on another thread: reports it (unraisable RuntimeError) and
// returns true, in which case the value is leaked.
bool drop_on_wrong_thread(PyObject* object, const ClassSpec& spec) noexcept;

template <class T>
void dealloc_instance(PyObject* object) noexcept {
    if constexpr (Traversable<T>) PyObject_GC_UnTrack(object);
    InstanceHeader* header = header_of(object);
    if (header->live && !(T::spec.thread_bound && drop_on_wrong_thread(object, T::spec))) {
        header->live = false;
        value_of<T>(object).~T();
    }
    PyTypeObject* type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);
}

template <class T>
int traverse_instance(PyObject* object, visitproc visit, void* arg) noexcept {
    Py_VISIT(Py_TYPE(object));  // instances of heap types hold their type
    if (!header_of(object)->live) return 0;
    return std::as_const(value_of<T>(object)).traverse(visit, arg);
}

template <class T>
int clear_instance(PyObject* object) noexcept {
    if (header_of(object)->live) value_of<T>(object).clear();
    return 0;
}

}  // namespace qm::py
