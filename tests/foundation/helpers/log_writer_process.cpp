// Writes its arguments through the program log, one line each, then waits for the file.
#include "foundation/Log.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) velkora::log(argv[i]);
    velkora::logging::flush();
    return 0;
}
