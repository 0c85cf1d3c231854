#include "workspace/apps/NameCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <string_view>

namespace velkora {

struct NameCollation::Collator {
    std::unique_ptr<icu::Collator> icu;
};

NameCollation::NameCollation() : collator_(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale language = icu::Locale::getDefault();
    if (std::string_view(language.getName()) == "en_US_POSIX") language = icu::Locale::getRoot();
    collator_->icu.reset(icu::Collator::createInstance(language, status));
    if (U_FAILURE(status)) collator_->icu.reset();
    if (collator_->icu) collator_->icu->setStrength(icu::Collator::SECONDARY);
}

NameCollation::~NameCollation() = default;

int NameCollation::compare(const std::string& a, const std::string& b) const {
    if (!collator_->icu) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    return int(collator_->icu->compareUTF8(a, b, status));
}

}  // namespace velkora
