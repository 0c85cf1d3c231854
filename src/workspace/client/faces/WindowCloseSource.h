#pragma once
// What the question before closing one of the sender's windows reads and does: the pane's window named
// from the catalog, and the close itself. The workspace model implements it. Main actor only.
#include <optional>
#include <string>

#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

class WindowCloseSource {
public:
    virtual ~WindowCloseSource() = default;

    virtual const WorkspaceLayout& layout() const = 0;
    // The catalog entry a tile's source shows.
    virtual std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const = 0;
    // The pane's window closes on the sender (only while input is allowed).
    virtual void closeWindow(const std::string& tile) = 0;
};

}  // namespace velkora
