// Test tool (never installed): reads MPS text from standard input and writes the MPS text of the
// model read, or "error: " and the error's message. The golden runner's "mps" area runs it.
#include <iostream>
#include <iterator>
#include <string>

#include "translate/mps/mps.hpp"

int main() {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    auto model = qm::translate::translate_mps(text);
    if (!model) {
        std::cout << "error: " << model.error().message() << '\n';
        return 0;
    }
    auto written = qm::translate::back_translate_mps(*model);
    if (!written) {
        std::cout << "error: " << written.error().message() << '\n';
        return 0;
    }
    std::cout << *written;
    return 0;
}
