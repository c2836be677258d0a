/*
 * Turns a ClassSpec into a CPython heap type on first use, then completes it by setting its class
 * attributes, and supplies the error, thread and header helpers that instances use.
 * create_type_object turns each block's items into slots, methods and properties and passes them
 * to PyType_FromSpec. lazy_type_object stores the new type in the spec's TypeCell and then calls
 * complete, which computes every class attribute before setting any of them. The cell's completed
 * flag is read with acquire and set with release, and it is the fast path of type_object. The
 * cell's mutex guards the list of threads that are completing the class, so a class attribute that
 * asks for its own class on the same thread gets the uncompleted type instead of recursing.
 */
#include "python/frame/class.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <utility>

#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

// The integer-indexed sequence slots that classes with __getitem__ / item assignment receive:
// they call the mapping slots with the index as a Python int, so that old-style iteration
// (0, 1, 2, ... until IndexError) works.
PyObject* sequence_item(PyObject* self, Py_ssize_t index) {
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) return nullptr;
    // This slot is registered only next to a Py_mp_subscript slot, so mp_subscript is present
    // here; index 2 reaches __getitem__ as the int 2.
    return Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key.get());
}

int sequence_assign_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) return -1;
    // A null value means deletion in the sq_ass_item convention, and it is passed on unchanged, so
    // deletion also goes through the mapping slot.
    return Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, key.get(), value);
}

PyErr init_error(std::string message, PyErr cause) {
    return with_cause(runtime_error(std::move(message)), std::move(cause));
}

// Merges the getter and setter items of one name into a single PyGetSetDef: a getter "x" followed
// by a setter "x" gives one entry with both get and set.
void add_property(std::vector<PyGetSetDef>& properties, const Item& item) {
    auto it = std::find_if(properties.begin(), properties.end(), [&](const PyGetSetDef& p) {
        return std::strcmp(p.name, item.name) == 0;
    });
    if (it == properties.end()) {
        properties.push_back({item.name, nullptr, nullptr, item.doc, nullptr});
        it = properties.end() - 1;
    }
    if (item.kind == Item::Kind::Getter)
        it->get = item.fn.get;
    else
        it->set = item.fn.set;
    // The first item of the pair that has a doc supplies it; a later doc never replaces it.
    if (!it->doc) it->doc = item.doc;
}

void* slot_pointer(const Item& item) {
    // Every member of the union is a function pointer of the same size; any one reads it.
    return reinterpret_cast<void*>(item.fn.unary);
}

// The doc CPython reads a text signature from: "{signature}\n--\n\n{doc}". Kept for the life of
// the process (the type's tables point to it).
const char* signed_doc(const Item& item) {
    // With no signature the plain doc is used as is. Signature "(a, b)" with doc "Adds." gives
    // "(a, b)\n--\n\nAdds.".
    if (!item.signature) return item.doc;
    auto* text =
        new std::string(std::format("{}\n--\n\n{}", item.signature, item.doc ? item.doc : ""));
    return text->c_str();
}

PyResult<PyTypeObject*> create_type_object(const ClassSpec& spec) {
    std::vector<PyType_Slot> slots;
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> properties;
    const char* class_doc = nullptr;
    bool has_new = false, has_getitem = false, has_assign = false, has_len = false,
         has_sq_len = false;

    // For each block, the first pass takes the type slots and records which ones are present,
    // because those flags decide the derived slots and flags below.
    for (Block block : spec.blocks) {
        for (const Item& item : block) {
            if (item.kind != Item::Kind::Slot) continue;
            slots.push_back({item.slot, slot_pointer(item)});
            switch (item.slot) {
                case Py_tp_new:
                    has_new = true;
                    // A class with a constructor uses its __new__ item's signed doc as the class
                    // docstring, so the constructor's signature becomes the class's.
                    class_doc = signed_doc(item);
                    break;
                case Py_mp_subscript:
                    has_getitem = true;
                    break;
                case Py_mp_ass_subscript:
                    has_assign = true;
                    break;
                case Py_mp_length:
                    has_len = true;
                    break;
                case Py_sq_length:
                    has_sq_len = true;
                    break;
                default:
                    break;
            }
        }
        for (const Item& item : block) {
            switch (item.kind) {
                case Item::Kind::Method:
                    // The fast-with-keywords pointer is cast to PyCFunction through a generic
                    // function pointer type; item.flags tells CPython which calling convention it
                    // really has.
                    methods.push_back({item.name,
                                       reinterpret_cast<PyCFunction>(
                                           reinterpret_cast<void (*)()>(item.fn.fast_kw)),
                                       item.flags, signed_doc(item)});
                    break;
                case Item::Kind::Getter:
                case Item::Kind::Setter:
                    add_property(properties, item);
                    break;
                case Item::Kind::ClassAttr:  // set when the class is completed
                case Item::Kind::Slot:
                    break;
            }
        }
    }

    // Every class gets the spec's dealloc. traverse and clear are added only when the value type
    // provides them.
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
    if (spec.traverse) slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(spec.traverse)});
    if (spec.clear) slots.push_back({Py_tp_clear, reinterpret_cast<void*>(spec.clear)});
    if (!class_doc) class_doc = spec.doc;
    if (class_doc) slots.push_back({Py_tp_doc, const_cast<char*>(class_doc)});
    // Mapping classes skip these derived slots, so their keys are never treated as positions by
    // iteration.
    if (has_getitem && !spec.mapping)
        slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sequence_item)});
    if (has_assign && !spec.mapping)
        slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&sequence_assign_item)});
    // Mirrors __len__ into the sequence length slot unless one was given. The search always finds
    // an entry, because has_len means a Py_mp_length slot was pushed.
    if (has_len && !has_sq_len && !spec.mapping) {
        auto len = std::find_if(slots.begin(), slots.end(),
                                [](const PyType_Slot& s) { return s.slot == Py_mp_length; });
        slots.push_back({Py_sq_length, len->pfunc});
    }
    // The descriptors of the type point into these tables, so they must live as long as the
    // type: each creation gets tables of its own that are never freed. (Two threads that race
    // to create one class both build a type; the one that loses is released, and the tables
    // of the winner must not be replaced under it.)
    if (!methods.empty()) {
        // CPython stops reading the table at this all-null entry.
        methods.push_back({nullptr, nullptr, 0, nullptr});
        auto* table = new std::vector<PyMethodDef>(std::move(methods));
        slots.push_back({Py_tp_methods, table->data()});
    }
    if (!properties.empty()) {
        properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        auto* table = new std::vector<PyGetSetDef>(std::move(properties));
        slots.push_back({Py_tp_getset, table->data()});
    }
    // The slot array ends with slot id 0.
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT;
    if (spec.subclassable) flags |= Py_TPFLAGS_BASETYPE;
    if (spec.traverse) flags |= Py_TPFLAGS_HAVE_GC;
    // Without a tp_new slot, calling the class from Python cannot create instances.
    if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;

    // CPython copies the name into the type.
    std::string full_name = std::format("builtins.{}", spec.name);
    // basicsize covers the header plus the aligned value, and itemsize is 0, so every instance has
    // a fixed size.
    PyType_Spec type_spec{full_name.c_str(), static_cast<int>(spec.basicsize), 0, flags,
                          slots.data()};
    PyObject* type = PyType_FromSpec(&type_spec);
    if (!type) return raise(PyErr::fetch());
    return reinterpret_cast<PyTypeObject*>(type);
}

// Takes this thread out of the completing list after a failure, so that a later call can try
// completion again.
void forget_thread(TypeCell& cell, unsigned long thread) {
    std::lock_guard lock(cell.mutex);
    std::erase(cell.completing, thread);
}

PyResult<void> complete(const ClassSpec& spec) {
    TypeCell& cell = spec.cell;
    if (cell.completed.load(std::memory_order_acquire)) return {};
    unsigned long thread = PyThread_get_thread_ident();
    {
        std::lock_guard lock(cell.mutex);
        // A class attribute of this class that asks for the class while this thread completes
        // it gets the created, not yet completed class.
        if (std::ranges::contains(cell.completing, thread)) return {};
        cell.completing.push_back(thread);
    }
    std::vector<std::pair<const char*, Ref>> values;
    for (Block block : spec.blocks) {
        for (const Item& item : block) {
            if (item.kind != Item::Kind::ClassAttr) continue;
            // Each attribute function runs once per attempt. Because all values are computed
            // before any is set, a failing attribute leaves the class dict untouched.
            Ref value = Ref::steal(item.fn.attr());
            if (!value) {
                forget_thread(cell, thread);
                return raise(init_error(std::format("An error occurred while initializing `{}.{}`",
                                                    spec.name, item.name),
                                        PyErr::fetch()));
            }
            values.emplace_back(item.name, std::move(value));
        }
    }
    // If another thread finished completion meanwhile, the values computed here are dropped rather
    // than set a second time.
    if (!cell.completed.load(std::memory_order_acquire)) {
        for (auto& [name, value] : values) {
            if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(cell.type), name, value.get()) <
                0) {
                forget_thread(cell, thread);
                return raise(init_error(
                    std::format("An error occurred while initializing `{}.__dict__`", spec.name),
                    PyErr::fetch()));
            }
        }
        cell.completed.store(true, std::memory_order_release);
    }
    std::lock_guard lock(cell.mutex);
    // Once the class is completed, the fast paths never consult the list, so all of it is emptied.
    cell.completing.clear();
    return {};
}

}  // namespace

PyResult<PyTypeObject*> lazy_type_object(const ClassSpec& spec) {
    TypeCell& cell = spec.cell;
    if (cell.completed.load(std::memory_order_acquire)) return cell.type;
    auto wrap = [&](PyErr cause) {
        return init_error(std::format("An error occurred while initializing class {}", spec.name),
                          std::move(cause));
    };
    // A type is created only when the cell holds none; a type that another thread stored is
    // reused.
    if (!cell.type) {
        auto created = create_type_object(spec);
        if (!created) return raise(wrap(std::move(created).error()));
        if (cell.type)
            Py_DECREF(*created);  // another thread stored one meanwhile: the first one wins
        else
            cell.type = *created;
    }
    // Completion runs even when the type came from another thread; if this thread is already
    // completing, complete returns immediately.
    if (auto done = complete(spec); !done) return raise(wrap(std::move(done).error()));
    return cell.type;
}

PyTypeObject* type_object(const ClassSpec& spec) {
    if (spec.cell.completed.load(std::memory_order_acquire)) [[likely]]
        return spec.cell.type;
    auto type = lazy_type_object(spec);
    if (type) return *type;
    // The error is made the current exception again so that PyErr_WriteUnraisable can report it
    // before the throw.
    std::move(type).error().restore();
    PyErr_WriteUnraisable(nullptr);
    throw InternalFailure(std::format("failed to create type object for `{}`", spec.name));
}

PyErr cast_error(PyObject* object, const char* class_name) {
    return type_error(
        std::format("'{}' object cannot be cast as '{}'", type_name(object), class_name));
}

PyErr already_borrowed() { return runtime_error("Already borrowed"); }
PyErr blank_instance(const ClassSpec& spec) {
    return type_error(std::format("'{}' object was created without its constructor", spec.name));
}
PyErr already_mutably_borrowed() { return runtime_error("Already mutably borrowed"); }

void check_thread(PyObject* object, const ClassSpec& spec) {
    // acquire_shared and acquire_exclusive call this only for thread-bound classes.
    if (header_of(object)->thread != PyThread_get_thread_ident())
        throw InternalFailure(std::format(
            "builtins.{} is bound to the thread that created it, but was used on another thread",
            spec.name));
}

void init_header(PyObject* object, const ClassSpec& spec) {
    InstanceHeader* header = header_of(object);
    // The atomic is constructed in place in the memory from tp_alloc and starts at 0, meaning not
    // borrowed.
    new (&header->borrow) std::atomic<std::intptr_t>(0);
    header->thread =
        spec.thread_bound ? PyThread_get_thread_ident() : 0;  // read for bound classes only
    // The instance stays not live until emplace_instance has built the value, so a constructor
    // that throws leaves a blank instance.
    header->live = false;
}

bool drop_on_wrong_thread(PyObject* object, const ClassSpec& spec) noexcept {
    if (header_of(object)->thread == PyThread_get_thread_ident()) return false;
    // Any exception already pending is saved around the report and restored after it, so dropping
    // an object does not replace it.
    PyObject* pending = PyErr_GetRaisedException();
    std::string text;
    // The function is noexcept, so a failing format is swallowed and the RuntimeError carries an
    // empty message.
    try {
        text = std::format(
            "builtins.{} is bound to the thread that created it, but is being dropped on another "
            "thread",
            spec.name);
    } catch (...) {
    }
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    PyErr_WriteUnraisable(nullptr);
    PyErr_SetRaisedException(pending);
    // true makes dealloc_instance skip the value's destructor, so the value is leaked.
    return true;
}

}  // namespace qm::py
