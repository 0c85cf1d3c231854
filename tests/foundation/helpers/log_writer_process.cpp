// Writes its arguments through the program log, one line each, then waits for the file. With "--lines N
// BYTES" it writes N lines instead, each "line <i> " and then as many "x" as make BYTES.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Log.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--lines") {
        const long lines = std::atol(argv[2]);
        const size_t bytes = size_t(std::atol(argv[3]));
        for (long i = 0; i < lines; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            line.resize(std::max(bytes, line.size()), 'x');
            velkora::log(line);
        }
    } else {
        for (int i = 1; i < argc; ++i) velkora::log(argv[i]);
    }
    velkora::logging::flush();
    return 0;
}
