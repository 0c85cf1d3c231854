#pragma once
// How the workspace model folds the lists of the sender's reports into its own: which refused tiles show
// a window another tile already shows, how the view epochs the sender composed are kept, and the order
// the sender's apps are listed in.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workspace/client/catalog/CatalogItems.h"

namespace velkora {

// The refusals whose reason is exactly "duplicateWindow".
std::map<std::string, std::string> duplicateWindowRejections(const std::map<std::string, std::string>& rejected);

// Each tile keeps the largest epoch it was reported with, so a late echo of an older view lowers nothing.
void mergeComposedViewEpochs(std::map<std::string, int64_t>& composed, const std::map<std::string, int64_t>& reported);

// `apps` in the app list's order; apps that order alike keep the order the sender listed them in.
std::vector<SenderAppItem> inAppListOrder(std::vector<SenderAppItem> apps);

}  // namespace velkora
