// ...and another of the same name in the same namespace, in another file.
#include <string>

namespace velkora {

struct WakeMetadata {
    std::string interfaceName;
    std::string hardwareAddress;
};

}  // namespace velkora
