// PySolution: adding, replacing and removing sample columns in place. A column is named by a str
// or a PyVariable; a variable's name (and type) is read under its environment's lock before the
// solution's write lock is taken. A column must have one value per row of the solution
// (PySampleIncorrectLengthError otherwise), so no change leaves a ragged solution.
#include <format>
#include <optional>
#include <string>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/samples.hpp"
#include "python/solution/solution.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

Vtype vtype_of(const PyVtype& vtype) {
    const auto v = vtype_from_number(vtype.code);
    if (!v) throw InternalFailure("PyVtype holds an unknown code");
    return *v;
}

// A variable's own type; for a name the given type, Binary when none is given.
void add_column(const PySolution& self, const SampleKey& var, std::span<const double> data,
                const std::optional<PyVtype>& vtype) {
    std::string name = unwrap(var.name());
    const Vtype type =
        var.var ? unwrap(var.var->vtype()) : (vtype ? vtype_of(*vtype) : Vtype::Binary);
    unwrap(self.solution.write()->add_var(std::move(name), data, type));
}

void add_var(PySolution& self, SampleKey var, std::vector<double> data,
             std::optional<PyVtype> vtype) {
    add_column(self, var, data, vtype);
}

void add_vars(PySolution& self, std::vector<SampleKey> vars, std::vector<std::vector<double>> data,
              std::optional<std::vector<PyVtype>> vtypes) {
    if (vars.size() != data.size() || (vtypes && vtypes->size() != vars.size())) {
        const std::string types = vtypes ? std::to_string(vtypes->size()) : std::string("None");
        throw value_error(
            std::format("`vars`, `data` and `vtypes` must have the same length; got {}, {} and {}",
                        vars.size(), data.size(), types));
    }
    for (std::size_t k = 0; k < vars.size(); ++k)
        add_column(self, vars[k], data[k],
                   vtypes ? std::optional<PyVtype>((*vtypes)[k]) : std::nullopt);
}

void remove_column(const PySolution& self, const SampleKey& var) {
    const std::string name = unwrap(var.name());
    self.solution.write()->remove_var(name);
}

void remove_var(PySolution& self, SampleKey var) { remove_column(self, var); }

void remove_vars(PySolution& self, std::vector<SampleKey> vars) {
    for (const SampleKey& var : vars) remove_column(self, var);
}

constexpr Item column_items[] = {
    method<"add_var($self, var, data, vtype)", &add_var>(),
    method<"add_vars($self, vars, data, vtypes)", &add_vars>(),
    method<"remove_var($self, var)", &remove_var>(),
    method<"remove_vars($self, vars)", &remove_vars>(),
};

}  // namespace

constinit const Block solution_columns_block{column_items};

}  // namespace qm::py
