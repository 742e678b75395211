/*
 * Turns sales groups into CSV bytes, proposes a name for the export and writes bytes to disk. The
 * functions share no state and do not call the file writer themselves: the caller hands it the
 * bytes. Only the writing step reports failure, as a text, with an empty result for success.
 */
#include "ChartExport.h"

#include <QSaveFile>

namespace larkboard {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // 5" disc becomes "5"" disc".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray salesCsv(const QList<SalesGroup> &groups, SalesGrouping grouping)
{
    static constexpr const char *headers[] = {"date,quantity\r\n", "week,quantity\r\n", "month,quantity\r\n"};
    // The enum value is the index, so the headers must stand in the order of the SalesGrouping
    // values.
    QByteArray bytes(headers[int(grouping)]);
    for (const SalesGroup &group : groups) {
        bytes += csvField(groupIsoText(group, grouping)).toUtf8();
        bytes += ',';
        bytes += QByteArray::number(group.total);
        bytes += "\r\n";
    }
    return bytes;
}

QString exportFileName(const QString &product, QDate first, QDate last, const QString &extension)
{
    QString safeProduct = product;
    for (QChar &character : safeProduct) {
        if (character == u'/' || character == u'\\' || character.unicode() < 0x20)
            character = u'_';
    }
    const QString format = QStringLiteral("yyyy-MM-dd");
    // One arg call fills all four places in a single pass, so a product named "%2" stays literal.
    return QStringLiteral("larkboard-%1-%2_%3.%4")
        .arg(safeProduct, first.toString(format), last.toString(format), extension);
}

std::optional<QString> writeExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Never write in place: a failure must leave any earlier file as it was and no new one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Until this commit the target path is untouched.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace larkboard
