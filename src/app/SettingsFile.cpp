#include "SettingsFile.h"

#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace larkboard {
namespace {

struct Line
{
    QByteArray text;
    QByteArray section;
};

QByteArray sectionOf(const QByteArray &trimmed)
{
    if (!trimmed.startsWith('['))
        return {};
    const qsizetype close = trimmed.indexOf(']');
    return close > 0 ? trimmed.mid(1, close - 1).trimmed() : QByteArray();
}

bool isComment(const QByteArray &trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

QByteArray keyOf(const QByteArray &trimmed)
{
    if (trimmed.isEmpty() || isComment(trimmed) || trimmed.startsWith('['))
        return {};
    const qsizetype equals = trimmed.indexOf('=');
    return equals > 0 ? trimmed.left(equals).trimmed() : QByteArray();
}

// Plain characters QSettings reads back as they are; anything else is quoted and escaped.
QByteArray encodedValue(QString value)
{
    // QSettings reads a leading '@' as the mark of a typed value; a doubled one is a plain '@'.
    if (value.startsWith(u'@'))
        value.prepend(u'@');
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9._:/+~?&%!*()$\\[\\]-][A-Za-z0-9._:/+~?&%!*()$@\\[\\]-]*$"));
    if (value.isEmpty() || plain.match(value).hasMatch())
        return value.toUtf8();
    QByteArray quoted = "\"";
    for (const char byte : value.toUtf8()) {
        if (byte == '"' || byte == '\\')
            quoted += '\\';
        quoted += byte;
    }
    return quoted + '"';
}

} // namespace

QByteArray updatedIni(const QByteArray &original, const SettingsValues &values)
{
    QList<Line> lines;
    QByteArray section = "General";
    const QList<QByteArray> texts = original.split('\n');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The split leaves an empty piece after a final newline; it is not a line.
        if (i == texts.size() - 1 && texts[i].isEmpty())
            break;
        const QByteArray trimmed = texts[i].trimmed();
        if (const QByteArray name = sectionOf(trimmed); !name.isEmpty())
            section = name;
        lines.append(Line{texts[i], section});
    }

    for (const auto &[key, value] : values) {
        const QByteArray wanted = key.section(u'/', 0, 0).toUtf8();
        const QByteArray name = key.section(u'/', 1).toUtf8();
        const QByteArray written = name + '=' + encodedValue(value);
        bool placed = false;
        qsizetype lastOfSection = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].section != wanted)
                continue;
            const QByteArray trimmed = lines[i].text.trimmed();
            if (!trimmed.isEmpty())
                lastOfSection = i;
            if (keyOf(trimmed) != name)
                continue;
            if (placed) {
                lines.removeAt(i--);
                --lastOfSection;
                continue;
            }
            const bool carriageReturn = lines[i].text.endsWith('\r');
            lines[i].text = written + (carriageReturn ? "\r" : "");
            placed = true;
        }
        if (placed)
            continue;
        if (lastOfSection >= 0) {
            lines.insert(lastOfSection + 1, Line{written, wanted});
            continue;
        }
        if (!lines.isEmpty() && !lines.constLast().text.trimmed().isEmpty())
            lines.append(Line{{}, lines.constLast().section});
        lines.append(Line{'[' + wanted + ']', wanted});
        lines.append(Line{written, wanted});
    }

    QByteArray result;
    for (const Line &line : lines)
        result += line.text + '\n';
    return result;
}

std::optional<QString> writeSettingsFile(const QString &path, const SettingsValues &values)
{
    // Through a symbolic link the file it points to is written, and the link stays.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder \"%1\" of the settings file").arg(folder);

    QByteArray original;
    if (QFileInfo::exists(target)) {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the settings file \"%1\": %2").arg(target, file.errorString());
        original = file.readAll();
    }
    const QByteArray bytes = updatedIni(original, values);

    // Readable by its owner only, as it holds the sales service's token; written beside the file
    // and renamed over it, so a failed write leaves the old settings whole.
    return writeFileAtomically(target, bytes);
}

} // namespace larkboard
