#include "python/catalogue/catalogue.hpp"

#include "python/bounds/bounds.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraint.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/model/metadata.hpp"
#include "python/model/model.hpp"
#include "python/model/specs.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"
#include "python/timer/timer.hpp"
#include "python/translate/translate.hpp"
#include "python/types/enums.hpp"
#include "python/variable/variable.hpp"

namespace qm::py {

// --- Composed classes ---

// PyVariable: its own members (variable area), its operators (expression area), its capsules
// and its constructor (variable area).
const ClassSpec PyVariable::spec{
    class_of<PyVariable>,
    "PyVariable",
    {variable_members, variable_operators, variable_capsule, variable_construction}};

// --- The catalogue ---

namespace {

constexpr CatalogueRow kCatalogue[] = {
    {&PyValueSource::spec},
    {&PyVtype::spec},
    {&PySense::spec},
    {&PyCtype::spec},
    {&PyComparator::spec},
    {&PyTranslationTarget::spec},
    {&PyUnbounded::spec},
    {&PyExpression::spec},
    {&PyVariable::spec},
    {&PyEnvironment::spec},
    {&PyBounds::spec},
    {&PyModel::spec},
    {&PyModelMetadata::spec},
    {&PyConstraint::spec},
    {&PyModelSpecs::spec},
    {&PyConstraintCollection::spec},
    {&PySolution::spec},
    {&PyTimer::spec},
    {&PyConstraintCollectionIterator::spec},
    {&PyExpressionIterator::spec},
    {&PyConstant::spec},
    {&PyLinear::spec},
    {&PyQuadratic::spec},
    {&PyHigherOrder::spec},
    // PyLpTranslator and PyMpsTranslator join here.
    {&PyBqmTranslator::spec},
    {&PyQuboTranslator::spec},
    {&PyQubo::spec},
    // The pass classes join here, from PyPassManager to PySpecsAnalysis;
    // PyCheckModelSpecsAnalysis has a second row after PySpecsAnalysis (the module lists it
    // twice in __all__).
    // Not module attributes.
    {&PyResultView::spec, false},
    {&PySampleView::spec, false},
    {&PyResultIterator::spec, false},
    {&PySampleIterator::spec, false},
    {&PySamplesIterator::spec, false},
    {&PyTiming::spec, false},
};

}  // namespace

std::span<const CatalogueRow> class_catalogue() { return kCatalogue; }

}  // namespace qm::py
