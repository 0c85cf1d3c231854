// The program's entry point.
#include "foundation/Log.h"

int main(int argc, char** argv) {
    velkora::log("appDebug: Velkora starting");
    velkora::logging::flush();
    return 0;
}
