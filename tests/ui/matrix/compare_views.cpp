// Compares the pictures of every view across renderers and scales and draws the contact sheet.
//
//     compare_views SHEET.png BASE_FOLDER RUN...
//
// Each RUN is a folder name under BASE_FOLDER of the form <renderer>-<scale> (software-1,
// hardware-1.5, ...) holding <view>.png. The first run at scale 1 of each renderer is that
// renderer's reference: every other renderer's picture at the same scale is compared with it, and
// every picture at another scale is brought down to scale 1 and compared with its own renderer's
// picture at scale 1. Exit status 1 when any view differs (each difference on standard error).
//
// Pictures are compared in logical pixels (those at 150 and 200 % brought down to the size at
// 100 %). Two pictures differ when, after a light blur (which evens out glyph antialiasing) and
// leaving out lines one or two pixels wide (an edge or a stroke that fell a pixel the other way),
// some connected region of more than kLargestRegion pixels differs strongly in colour: a control
// drawn in one picture and not in the other, or drawn at another place or size, does; text
// smoothed a little differently does not.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

/// A pixel differs strongly when one colour channel differs by more than this, after the blur.
constexpr int kStrongDifference = 96;
/// The largest region of strongly differing pixels two pictures of one view may have.
constexpr int kLargestRegion = 48;

struct Run
{
    QString name;
    QString renderer;
    double scale = 1;
};

/// The picture with each channel averaged over the 3x3 square around every pixel.
QImage blurred(const QImage &source)
{
    const QImage in = source.convertToFormat(QImage::Format_RGB32);
    QImage out(in.size(), QImage::Format_RGB32);
    const int w = in.width();
    const int h = in.height();
    for (int y = 0; y < h; ++y) {
        auto *target = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = std::clamp(y + dy, 0, h - 1);
                const auto *row = reinterpret_cast<const QRgb *>(in.constScanLine(yy));
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb p = row[std::clamp(x + dx, 0, w - 1)];
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                    ++n;
                }
            }
            target[x] = qRgb(r / n, g / n, b / n);
        }
    }
    return out;
}

struct Difference
{
    int largestRegion = 0;
    QRect where;
    QImage mask; ///< strongly differing pixels in red, for the sheet
};

/// The largest connected region (4-neighbours) of strongly differing pixels of two pictures of
/// one size.
Difference compare(const QImage &a, const QImage &b)
{
    const QImage x = blurred(a);
    const QImage y = blurred(b);
    const int w = x.width();
    const int h = x.height();
    std::vector<char> strong(static_cast<size_t>(w) * h, 0);
    for (int row = 0; row < h; ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            strong[static_cast<size_t>(row) * w + col] = d > kStrongDifference ? 1 : 0;
        }
    }
    // Only the inside of a differing area counts: an edge or a stroke one pixel to the side is
    // a line one or two pixels wide, which this takes away.
    std::vector<char> inside(strong.size(), 0);
    for (int row = 1; row + 1 < h; ++row) {
        for (int col = 1; col + 1 < w; ++col) {
            const size_t at = static_cast<size_t>(row) * w + col;
            inside[at] = strong[at] && strong[at - 1] && strong[at + 1] && strong[at - w] && strong[at + w] ? 1 : 0;
        }
    }
    strong.swap(inside);
    Difference result;
    result.mask = QImage(w, h, QImage::Format_ARGB32);
    result.mask.fill(Qt::transparent);
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (strong[start] != 1)
            continue;
        int size = 0;
        QRect box;
        stack.push_back(start);
        strong[start] = 2;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int px = at % w;
            const int py = at / w;
            ++size;
            box |= QRect(px, py, 1, 1);
            result.mask.setPixel(px, py, qRgba(255, 0, 0, 255));
            const int neighbours[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
            for (const auto &n : neighbours) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h)
                    continue;
                const int next = n[1] * w + n[0];
                if (strong[next] == 1) {
                    strong[next] = 2;
                    stack.push_back(next);
                }
            }
        }
        if (size > result.largestRegion) {
            result.largestRegion = size;
            result.where = box;
        }
    }
    return result;
}

QString runLabel(const Run &run)
{
    return QStringLiteral("%1 %2%").arg(run.renderer).arg(qRound(run.scale * 100));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 3) {
        std::fputs("usage: compare_views SHEET.png BASE_FOLDER RUN...\n", stderr);
        return 2;
    }
    const QString sheetPath = arguments[0];
    const QDir base(arguments[1]);
    QList<Run> runs;
    for (const QString &name : arguments.mid(2)) {
        const qsizetype dash = name.lastIndexOf(u'-');
        runs.append({name, name.left(dash), name.mid(dash + 1).toDouble()});
    }

    // Every view any run pictured; a view missing from a run is a difference too.
    QStringList views;
    for (const Run &run : runs) {
        for (const QFileInfo &file :
             QDir(base.filePath(run.name)).entryInfoList({QStringLiteral("*.png")}, QDir::Files))
            views.append(file.completeBaseName());
    }
    views.removeDuplicates();
    views.sort();

    const auto reference = [&runs](const Run &run, bool sameRenderer) -> const Run * {
        for (const Run &candidate : runs) {
            if (sameRenderer && candidate.renderer == run.renderer && qFuzzyCompare(candidate.scale, 1.0))
                return &candidate;
            if (!sameRenderer && qFuzzyCompare(candidate.scale, run.scale))
                return &candidate;
        }
        return nullptr;
    };

    constexpr int cell = 220;
    constexpr int label = 150;
    constexpr int heading = 24;
    QImage sheet(label + cell * int(runs.size()), heading + cell * int(views.size()), QImage::Format_RGB32);
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (int column = 0; column < runs.size(); ++column)
        painter.drawText(QRect(label + column * cell, 0, cell, heading), Qt::AlignCenter, runLabel(runs[column]));

    int failures = 0;
    for (int row = 0; row < views.size(); ++row) {
        const QString &view = views[row];
        painter.setPen(Qt::white);
        painter.drawText(QRect(4, heading + row * cell, label - 8, cell), Qt::AlignVCenter | Qt::TextWordWrap, view);
        const auto pathOf
            = [&](const Run &run) { return base.filePath(run.name + u'/' + view + QStringLiteral(".png")); };
        // Every picture is compared at the size of the view in logical pixels (the first picture
        // at scale 1), where one pixel of difference means the same at every scale.
        QSize logicalSize;
        for (const Run &run : runs) {
            if (logicalSize.isEmpty() && qFuzzyCompare(run.scale, 1.0))
                logicalSize = QImage(pathOf(run)).size();
        }
        // The run's picture in logical pixels; null when missing or of another logical size.
        const auto logical = [&](const Run &run, QString *problem) {
            const QImage image(pathOf(run));
            if (image.isNull()) {
                *problem = QStringLiteral("not pictured");
                return QImage();
            }
            const QSize size(qRound(image.width() / run.scale), qRound(image.height() / run.scale));
            if (std::abs(size.width() - logicalSize.width()) > 2
                || std::abs(size.height() - logicalSize.height()) > 2) {
                *problem = QStringLiteral("%1x%2 logical pixels where %3x%4 were expected")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(logicalSize.width())
                               .arg(logicalSize.height());
                return QImage();
            }
            return image.size() == logicalSize
                ? image.convertToFormat(QImage::Format_RGB32)
                : image.scaled(logicalSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
        };
        for (int column = 0; column < runs.size(); ++column) {
            const Run &run = runs[column];
            const QRect box(label + column * cell + 4, heading + row * cell + 4, cell - 8, cell - 8);
            QStringList problems;
            QString problem;
            QImage shown = logical(run, &problem);
            if (shown.isNull())
                problems.append(problem);
            QImage mask;
            const auto check = [&](const Run *other) {
                if (!other || other == &run || shown.isNull())
                    return;
                QString otherProblem;
                const QImage picture = logical(*other, &otherProblem);
                if (picture.isNull())
                    return; // said in the other's own cell
                const Difference difference = compare(shown, picture);
                if (difference.largestRegion > kLargestRegion) {
                    problems.append(QStringLiteral("%1 pixels differ from %2 around (%3,%4 %5x%6)")
                                        .arg(difference.largestRegion)
                                        .arg(runLabel(*other))
                                        .arg(difference.where.x())
                                        .arg(difference.where.y())
                                        .arg(difference.where.width())
                                        .arg(difference.where.height()));
                    mask = difference.mask;
                }
            };
            check(reference(run, false));
            check(reference(run, true));
            if (!shown.isNull()) {
                if (!mask.isNull()) {
                    QPainter overlay(&shown);
                    overlay.drawImage(0, 0, mask);
                }
                painter.drawImage(box.topLeft(),
                                  shown.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
            if (!problems.isEmpty()) {
                ++failures;
                painter.setPen(QPen(Qt::red, 3));
                painter.drawRect(box.adjusted(-2, -2, 2, 2));
                for (const QString &text : std::as_const(problems))
                    std::fprintf(stderr, "%s, %s: %s\n", qPrintable(view), qPrintable(runLabel(run)), qPrintable(text));
            }
        }
    }
    painter.end();
    if (!sheet.save(sheetPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sheetPath));
        return 2;
    }
    std::printf("%lld views, %lld runs, %d pictures differ; contact sheet %s\n", static_cast<long long>(views.size()),
                static_cast<long long>(runs.size()), failures, qPrintable(sheetPath));
    return failures == 0 ? 0 : 1;
}
