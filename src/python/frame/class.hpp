#pragma once
// Classes: static descriptions, their item blocks, type objects and instances.
//
// A class is a C++ value type T with a static `spec` member (a ClassSpec). Its instances are
// Python objects laid out as [PyObject header | borrow flag | creating thread | T]. The
// class object is a heap type named "builtins.<Name>", created once per process on first use
// from the class's blocks (the intrinsic block first, then the others in the listed order) and
// then completed by setting its class attributes. See README.md in this directory for how to
// declare a class.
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
#include <vector>

#include "python/frame/py_err.hpp"

namespace qm::py {

struct ClassSpec;

// One item of a block: a method, property half, class attribute or type slot. Items are made
// by the templates of entry.hpp (method<...>, getter<...>, slot helpers).
struct Item {
    enum class Kind : std::uint8_t { Method, Getter, Setter, ClassAttr, Slot };
    using AttrFn = PyObject* (*)();  // new reference, or null with an exception set

    Kind kind;
    const char* name = nullptr;  // methods, properties, class attributes
    const char* doc = nullptr;
    int flags = 0;  // METH_* of methods
    int slot = 0;   // Py_tp_* / Py_nb_* / Py_mp_* / Py_sq_* of slots
    union Fn {
        void* none;
        PyCFunctionFast fast;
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
        destructor dealloc;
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
    // For a __new__ slot: the class's text signature with "\n--\n\n" (becomes the class doc).
    const char* class_doc = nullptr;
};

// A block: a static table of items of one class.
using Block = std::span<const Item>;

// --- Instance layout ---

struct InstanceHeader {
    PyObject ob_base;
    // Borrow flag: 0 free, n > 0 shared by n borrowers, -1 borrowed exclusively. Every change
    // happens with the interpreter lock held (this module never releases it), which orders them;
    // so a change is a plain load and store, no read-modify-write instruction.
    std::atomic<std::intptr_t> borrow;
    unsigned long thread;  // creating thread (checked for thread-bound classes)
    bool live;             // the value is constructed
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
    return reinterpret_cast<PyObject*>(
        const_cast<char*>(reinterpret_cast<const char*>(&value)) - value_offset<T>);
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
};

template <class T>
void dealloc_instance(PyObject* object) noexcept;

// Names the C++ type of a class when its spec is defined: ClassSpec{class_of<T>, ...}.
template <class T>
inline constexpr std::type_identity<T> class_of{};

// The static description of a class. Defined once per class:
//     const ClassSpec PyVtype::spec{class_of<PyVtype>, "PyVtype", {&intrinsic, &capsule}};
struct ClassSpec {
    static constexpr std::size_t kMaxBlocks = 16;

    template <class T>
    ClassSpec(std::type_identity<T>, const char* python_name,
              std::initializer_list<const Block*> block_list, ClassOptions options = {})
        : name(python_name),
          subclassable(options.subclassable),
          thread_bound(options.thread_bound),
          basicsize(value_offset<T> + sizeof(T)),
          dealloc(&dealloc_instance<T>) {
        static_assert(alignof(T) <= 16, "instance values need at most 16-byte alignment");
        static_assert(std::is_nothrow_move_constructible_v<T>,
                      "instance values must be nothrow move constructible");
        std::size_t i = 0;
        for (const Block* b : block_list) blocks.at(i++) = b;
    }
    ClassSpec(const ClassSpec&) = delete;
    ClassSpec& operator=(const ClassSpec&) = delete;

    const char* name;  // Python name; the type is "builtins.<name>"
    bool subclassable;
    bool thread_bound;
    std::array<const Block*, kMaxBlocks> blocks{};  // walk order; unused entries null
    std::size_t basicsize;
    destructor dealloc;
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

template <PyClass T>
bool is_instance(PyObject* object) {
    return PyObject_TypeCheck(object, type_object<T>()) != 0;
}

// TypeError "'{type}' object cannot be cast as '{class}'".
PyErr cast_error(PyObject* object, const char* class_name);

// --- Borrowing ---

PyErr already_borrowed();          // RuntimeError "Already borrowed"
PyErr already_mutably_borrowed();  // RuntimeError "Already mutably borrowed"
// Throws the internal failure of a thread-bound instance used on another thread.
void check_thread(PyObject* object, const ClassSpec& spec);

// A shared borrow of an instance, released on destruction.
template <class T>
class SharedBorrow {
public:
    // Fails with "Already mutably borrowed" when the instance is borrowed exclusively.
    static PyResult<SharedBorrow> take(PyObject* object) {
        if (T::spec.thread_bound) check_thread(object, T::spec);
        auto& flag = header_of(object)->borrow;
        const std::intptr_t state = flag.load(std::memory_order_relaxed);
        if (state < 0) return raise(already_mutably_borrowed());
        flag.store(state + 1, std::memory_order_relaxed);
        return SharedBorrow(object);
    }
    SharedBorrow(SharedBorrow&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (object_) {
            auto& flag = header_of(object_)->borrow;
            flag.store(flag.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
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
    // Fails with "Already borrowed" when the instance is borrowed at all.
    static PyResult<ExclusiveBorrow> take(PyObject* object) {
        if (T::spec.thread_bound) check_thread(object, T::spec);
        auto& flag = header_of(object)->borrow;
        if (flag.load(std::memory_order_relaxed) != 0) return raise(already_borrowed());
        flag.store(-1, std::memory_order_relaxed);
        return ExclusiveBorrow(object);
    }
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (object_) header_of(object_)->borrow.store(0, std::memory_order_relaxed);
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
    InstanceHeader* header = header_of(object);
    if (header->live && !(T::spec.thread_bound && drop_on_wrong_thread(object, T::spec))) {
        header->live = false;
        value_of<T>(object).~T();
    }
    PyTypeObject* type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);
}

}  // namespace qm::py
