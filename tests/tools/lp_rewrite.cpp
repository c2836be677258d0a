// Test tool (never installed): reads LP text from standard input and writes the LP text of the
// model read, or "error: " and the error's message. The golden runner's "lp" area runs it.
#include <iostream>
#include <iterator>
#include <string>

#include "translate/lp/lp.hpp"

int main() {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    auto model = qm::translate::translate_lp(text);
    if (!model) {
        std::cout << "error: " << model.error().message() << '\n';
        return 0;
    }
    auto written = qm::translate::back_translate_lp(*model);
    if (!written) {
        std::cout << "error: " << written.error().message() << '\n';
        return 0;
    }
    std::cout << *written;
    return 0;
}
