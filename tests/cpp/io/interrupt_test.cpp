// Long texts poll the interrupt hook: expressions, model listings and solution tables.
#include "support/interrupt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../interrupt_helpers.hpp"
#include "core/model/model.hpp"
#include "core/solution/solution.hpp"
#include "io/expression_text.hpp"
#include "io/model_text.hpp"
#include "io/solution_repr.hpp"
#include "io/solution_table.hpp"

namespace qm {
namespace {

using testing::long_model;
using testing::Stop;
using testing::stop_hook;

// Installs a hook that throws Stop, then expects each long-text renderer to let Stop escape
// instead of finishing its output.
TEST(TextInterrupt, LongTextsPoll) {
    const Model model = long_model();

    SolutionParts p;
    // Alternating 0/1 cells keep every value valid for a Binary column. Each sample gets count 1,
    // so counts has the same length as the cell list.
    CellList cells(200'000);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i % 2);
    p.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Binary, cells));
    p.counts.assign(cells.size(), 1);
    const Solution solution = Solution::from_parts(std::move(p)).value();

    // The hook is installed only after the inputs are built, so building them is never
    // interrupted.
    set_interrupt_hook(&stop_hook);
    std::string out;
    EXPECT_THROW((void)render_expression(model.objective()), Stop);
    EXPECT_THROW((void)render_model_text(model), Stop);
    EXPECT_THROW(fmt_solution(solution, out, FormatOptions::text()), Stop);
    EXPECT_THROW(fmt_solution_repr(solution, out, FormatOptions::text()), Stop);
    // EXPECT, unlike ASSERT, keeps going after a failure, so this reset always runs and later
    // tests in the process do not inherit the throwing hook.
    set_interrupt_hook(nullptr);
}

}  // namespace
}  // namespace qm
