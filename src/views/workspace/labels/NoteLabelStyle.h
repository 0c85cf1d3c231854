#pragma once
// The look of the short notes laid over the Window view's picture: white text wrapped and centred on a dark
// rounded panel, taking no clicks, hidden until placed.
#include <QLabel>
#include <QString>

namespace velkora {

inline void styleAsPictureNote(QLabel& note, const QString& name, int paddingDown, int paddingAcross) {
    note.setObjectName(name);
    note.setAttribute(Qt::WA_TransparentForMouseEvents);
    note.setTextFormat(Qt::PlainText);
    note.setWordWrap(true);
    note.setAlignment(Qt::AlignCenter);
    note.setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(28,28,28,214); border-radius: 10px;"
                                      " padding: %1px %2px; }")
                           .arg(paddingDown)
                           .arg(paddingAcross));
    note.hide();
}

}  // namespace velkora
