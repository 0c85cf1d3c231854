// The same names as First.cpp, none of them a second definition of one record.
#include <string>

namespace velkora {

struct Forwarded;

namespace {
struct Step {
    std::string text = "struct Forwarded { int other; };";  // a string, not code
};
}  // namespace

class Other {
    struct Impl {
        std::string second;
    };
};

namespace video {
struct Level {
    int value = 0;
};
}  // namespace video

/* struct Forwarded { int commented; }; */

}  // namespace velkora
