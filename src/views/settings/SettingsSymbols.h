#pragma once
// The settings windows' symbols by name, drawn with the desktop style's own icons where it has a
// matching one; a name it has none for gives an empty icon.
#include <QIcon>
#include <string_view>

class QStyle;

namespace velkora {

QIcon settingsSymbol(std::string_view name, const QStyle* style);

}  // namespace velkora
