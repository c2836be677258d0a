#pragma once
// The class catalogue of the module: every class, in the module's order, and whether it is a
// module attribute. The module adds the attribute classes in this order; the catalogue test
// reads the same table.
//
// Classes whose items come from several areas are composed here, from the blocks each area
// exports, so that no area includes another area's Python headers for them.
#include <span>

#include "python/frame/module_init.hpp"

namespace qm::py {

std::span<const CatalogueRow> class_catalogue();

}  // namespace qm::py
