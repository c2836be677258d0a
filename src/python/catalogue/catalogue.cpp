#include "python/catalogue/catalogue.hpp"

#include "python/bounds/bounds.hpp"
#include "python/constraint/collection.hpp"
#include "python/constraint/constraint.hpp"
#include "python/environment/environment.hpp"
#include "python/expression/expression.hpp"
#include "python/model/metadata.hpp"
#include "python/model/model.hpp"
#include "python/model/specs.hpp"
#include "python/solution/evaluation.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/views.hpp"
#include "python/timer/timer.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/builtin.hpp"
#include "python/transform/outcome.hpp"
#include "python/transform/passes.hpp"
#include "python/translate/translate.hpp"
#include "python/types/enums.hpp"
#include "python/variable/variable.hpp"

namespace qm::py {

// --- Composed classes ---

// Classes whose members come from several areas, each area adding what it may know: the blocks
// follow the class-dict order.

// PyVariable: its own members (variable area), its operators (expression area), its comparisons
// (constraint area), its capsules and its constructor (variable area).
const ClassSpec PyVariable::spec{class_of<PyVariable>,
                                 "PyVariable",
                                 {variable_members, variable_operators, variable_comparison_block,
                                  variable_capsule, variable_construction}};

// PyEnvironment: its own members, with the lookups that hand out variables (variable area).
const ClassSpec PyEnvironment::spec{
    class_of<PyEnvironment>,
    "PyEnvironment",
    {environment_capsule_block, environment_query_block, environment_variable_block,
     environment_other_block, environment_codec_block}};

// PyExpression: its own members, with its comparisons (constraint area) and its evaluation on
// solutions (solution area).
const ClassSpec PyExpression::spec{
    class_of<PyExpression>,
    "PyExpression",
    {expression_capsule_block, expression_query_block, expression_operator_block,
     expression_comparison_block, expression_in_place_block, expression_evaluation_block,
     expression_evaluation_on_solutions_block, expression_substitution_block,
     expression_construction_block, expression_codec_block}};

// PyModel: its own members, with its evaluation on solutions (solution area).
const ClassSpec PyModel::spec{class_of<PyModel>,
                              "PyModel",
                              {model_construction_block, model_property_block, model_setter_block,
                               model_text_block, model_mutator_block, model_evaluation_block,
                               model_query_block, model_capsule_block, model_codec_block}};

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
    {&PyLpTranslator::spec},
    {&PyMpsTranslator::spec},
    {&PyBqmTranslator::spec},
    {&PyQuboTranslator::spec},
    {&PyQubo::spec},
    // PyCheckModelSpecsAnalysis has a second row after PySpecsAnalysis (the module lists it
    // twice in __all__).
    {&PyPassManager::spec},
    {&PyPipeline::spec},
    {&PyIfElsePass::spec},
    {&PyIR::spec},
    {&PyAnalysisCache::spec},
    {&PyLogElement::spec},
    {&PyActionType::spec},
    {&PyTransformationOutcome::spec},
    {&PyTransformationPass::spec},
    {&PyAnalysisPass::spec},
    {&PyMetaAnalysisPass::spec},
    {&PyChangeSensePass::spec},
    {&PyMaxBiasAnalysis::spec},
    {&PyBinarySpinPass::spec},
    {&PyToUnconstrainedBinaryPipeline::spec},
    {&PyIntegerToBinaryPass::spec},
    {&PyCheckModelSpecsAnalysis::spec},
    {&PyEqualityConstraintsToQuadraticPenaltyPass::spec},
    {&PyGeToLeConstraintsPass::spec},
    {&PyLeToEqConstraintsPass::spec},
    {&PyMinValueForConstraintsAnalysis::spec},
    {&PySpecsAnalysis::spec},
    {&PyCheckModelSpecsAnalysis::spec},
    // Not module attributes.
    {&PyResultView::spec, false},
    {&PySampleView::spec, false},
    {&PyResultIterator::spec, false},
    {&PySampleIterator::spec, false},
    {&PySamplesIterator::spec, false},
    {&PyTiming::spec, false},
    {&PyBinarySpinInfo::spec, false},
    {&PyMaxBias::spec, false},
    {&PyMinConstraintValues::spec, false},
    {&PyIntegerToBinaryInfo::spec, false},
    {&PyIfElseInfo::spec, false},
};

}  // namespace

std::span<const CatalogueRow> class_catalogue() { return kCatalogue; }

}  // namespace qm::py
