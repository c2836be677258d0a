// PyLpTranslator and PyMpsTranslator: models from and to LP and MPS text. Both classes come from
// one maker; they differ only in the reader and writer they call.
//
// The `file` argument of to_qm is a `str` (Str) or a path-like object whose path is a `str`
// (Buf). A Str naming an existing file-system entry (stat, links followed) is read as that file,
// whatever the entry is; any other Str is the text itself. A Buf is always read as a file. Files
// are read whole into one buffer and must be valid UTF-8; a failure to read is a
// PyTranslationError with the I/O error's text. Every blocking file operation runs with the
// interpreter lock released and no lock of a shared object held (translate/text_file.hpp).
#include <sys/stat.h>

#include <format>
#include <optional>
#include <string>
#include <string_view>

#include "python/arguments/arg_enum.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/translate/translate.hpp"
#include "support/interrupt.hpp"
#include "translate/lp/lp.hpp"
#include "translate/mps/mps.hpp"
#include "translate/text_file.hpp"

namespace qm::py {

namespace {

// A file-system path: a `str`, or what a path-like object's __fspath__ gives when that is a
// `str`, encoded with the file-system encoding (surrogate escapes back to their bytes).
struct FsPath {
    std::string bytes;
};

PyResult<FsPath> to_fs_path(PyObject* o) {
    Ref path = Ref::steal(PyOS_FSPath(o));
    if (!path) return raise(conversion_failure());
    if (!PyUnicode_Check(path.get())) return raise(cast_error(path.get(), "PyString"));
    Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(path.get()));
    if (!encoded) return raise(conversion_failure());
    return FsPath{std::string(PyBytes_AS_STRING(encoded.get()),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())))};
}

}  // namespace

template <>
struct FromPy<FsPath> {
    static PyResult<FsPath> convert(PyObject* o) { return to_fs_path(o); }
};

namespace {

template <FixedString Kind>
using FileInput = ArgEnum<Kind, TextVariant<"Str">, ConvertedVariant<"Buf", FsPath, to_fs_path>>;

// Whether `text`, taken as a path, names an existing entry (links followed). The query may wait
// on a slow file system, so it runs with the interpreter lock released.
bool names_an_entry(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    struct stat info{};
    return retry_interrupted([&] { return ::stat(text.c_str(), &info); }) == 0;
}

template <FixedString Kind>
std::string text_of(const FileInput<Kind>& file) {
    if (const std::string* text = file.template get_if<"Str">()) {
        if (!names_an_entry(*text)) return *text;
        return unwrap(translate::read_text_file(*text));
    }
    return unwrap(translate::read_text_file(file.template get<"Buf">().bytes));
}

using Reader = Result<Model> (*)(std::string_view);
using Writer = Result<std::string> (*)(const Model&);

template <FixedString Kind, Reader Read, Writer Write>
struct FileTranslator {
    static PyModel to_qm(FileInput<Kind> file) {
        const std::string text = text_of(file);
        return PyModel::from_model(unwrap(Read(text)));
    }
    // The text is made under the model's read lock, before `filepath` is converted (its
    // __fspath__ may run any code, a change of the model included): the file holds the model as
    // it was when the call began. The file is written after the lock is given back, with no borrow
    // of the argument held and the interpreter lock released meanwhile, so that other threads may
    // use and change the model while a slow reader drains the file.
    static std::optional<std::string> from_qm(PyModel model, PyObject* filepath) {
        Result<std::string> text = [&] {
            auto guard = model.model.read();
            return Write(*guard);
        }();
        std::optional<FsPath> path;
        if (filepath != nullptr && filepath != Py_None) {
            PyResult<FsPath> converted = to_fs_path(filepath);
            if (!converted) throw argument_error("filepath", std::move(converted).error());
            path = std::move(*converted);
        }
        std::string out = unwrap(std::move(text));
        if (!path) return out;
        unwrap(translate::write_text_file(path->bytes, out));
        return std::nullopt;
    }
    static constexpr Item items[] = {
        method<"to_qm(file)", &to_qm>(),
        method<"from_qm(model, filepath=None)", &from_qm>(),
    };
};

using Lp = FileTranslator<"PyLpTranslatorToQmInput", &translate::translate_lp,
                          &translate::back_translate_lp>;
using Mps = FileTranslator<"PyMpsTranslatorToQmInput", &translate::translate_mps,
                           &translate::back_translate_mps>;

}  // namespace

const ClassSpec PyLpTranslator::spec{class_of<PyLpTranslator>, "PyLpTranslator", {Lp::items}};
const ClassSpec PyMpsTranslator::spec{class_of<PyMpsTranslator>, "PyMpsTranslator", {Mps::items}};

}  // namespace qm::py
