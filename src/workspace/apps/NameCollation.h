#pragma once
// Names of applications in the order the user's language sorts them, case aside (the C locale's order,
// which puts every capital first, is replaced by the common one).
#include <memory>
#include <string>

namespace velkora {

class NameCollation {
public:
    NameCollation();
    ~NameCollation();
    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(const std::string& a, const std::string& b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

}  // namespace velkora
