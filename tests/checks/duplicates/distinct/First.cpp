// Names that may repeat across files: private to a file, nested in a class, declared ahead,
// specialised, or in another namespace.
#include <functional>

namespace velkora {

struct Forwarded;

namespace {
struct Step {
    int value = 0;
};
}  // namespace

class Outer {
    struct Impl {
        int first = 0;
    };
};

namespace audio {
struct Level {
    double value = 0;
};
}  // namespace audio

struct Forwarded {
    int value = 0;
};

}  // namespace velkora

template <>
struct std::hash<velkora::Forwarded> {
    size_t operator()(const velkora::Forwarded& f) const { return size_t(f.value); }
};
