#pragma once
// A PDF made with Qt for the tests of previews: A4 pages without margins, the first black all over, the
// others blank.
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <string>

namespace velkora::testing {

inline std::string blackFirstPagePdf(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::black);
        for (int page = 1; page < pages; ++page) writer.newPage();
    }
    return bytes.toStdString();
}

}  // namespace velkora::testing
