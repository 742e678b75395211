// One user editing Lark's weekly targets, as a process of its own: a signed-in client with the
// program's product controller, its own Auth and Firestore clients and its own connection. It
// waits for the first snapshot, then, at an agreed instant (so that two editors act together),
// runs its edits one after another, each to its outcome, and prints the outcomes.
//
//   target_editor EMAIL PASSWORD LARK_ID LARKS_ID START_EPOCH_MS EDIT...
//   EDIT: delete:OFFSET   remove the entry of the week OFFSET weeks from this one
//         add:QUANTITY    this week's target
// Output: "week N" then one line per edit: "deleted", "gone" (not there to delete), "added",
// "refused" (this week had a target already). Exit 1 when something did not conclude.

#include "ProductPeers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTextStream>

#include <cstdio>

using namespace larkboard;
using namespace larkboard::test;

namespace {

/// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::optional<int> positionOfWeek(const ProductItemController &products, qint64 week)
{
    const QVariantList rows = products.larkTargetsList();
    for (int position = 0; position < rows.size(); ++position) {
        const QVariantMap row = rows.at(position).toMap();
        if (row.contains(QStringLiteral("week")) && row.value(QStringLiteral("week")).toLongLong() == week)
            return position;
    }
    return std::nullopt;
}

QString runEdit(ProductItemController &products, const QString &edit)
{
    const QString kind = edit.section(u':', 0, 0);
    const qint64 argument = edit.section(u':', 1).toLongLong();
    const qint64 thisWeek = products.currentWeekNumber();
    if (kind == QStringLiteral("delete")) {
        const qint64 week = thisWeek + argument;
        const auto position = positionOfWeek(products, week);
        if (!position)
            return QStringLiteral("gone");
        products.onDeleteTarget(ProductItemController::LarkName, *position);
        return waitFor([&] { return !positionOfWeek(products, week); }) ? QStringLiteral("deleted") : QString();
    }
    if (kind == QStringLiteral("add")) {
        bool refused = false;
        const auto connection
            = QObject::connect(&products, &ProductItemController::alertRequested, [&refused] { refused = true; });
        products.onCreateNewTarget(ProductItemController::LarkName, products.newTargetEntry(QString::number(argument)));
        const bool concluded = waitFor([&] { return refused || products.larkTarget() == argument; });
        QObject::disconnect(connection);
        if (!concluded)
            return {};
        return refused ? QStringLiteral("refused") : QStringLiteral("added");
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 7) {
        std::fputs("usage: target_editor EMAIL PASSWORD LARK_ID LARKS_ID START_EPOCH_MS EDIT...\n", stderr);
        return 2;
    }
    QTextStream out(stdout);
    // The controllers' own console lines go to standard output too; ours are marked.
    const auto report = [&out](const QString &line) { out << "editor: " << line << Qt::endl; };

    ProductClient client(EmulatorEnvironment::fromEnvironment(), arguments.at(3), arguments.at(4));
    client.services.clock.current = QDateTime::currentDateTime();
    client.signIn(arguments.at(1), arguments.at(2));
    if (!client.auth.isSignedIn()) {
        report(QStringLiteral("sign-in failed"));
        return 1;
    }
    ProductItemController &products = *client.products;
    products.onStartListner();
    if (!waitFor([&] { return !products.larkTargetsList().isEmpty(); })) {
        report(QStringLiteral("no snapshot"));
        return 1;
    }
    report(QStringLiteral("week %1").arg(products.currentWeekNumber()));

    const qint64 startAt = arguments.at(5).toLongLong();
    waitFor([startAt] { return QDateTime::currentMSecsSinceEpoch() >= startAt; }, 120000);
    for (const QString &edit : arguments.mid(6)) {
        const QString outcome = runEdit(products, edit);
        if (outcome.isEmpty()) {
            report(edit + QStringLiteral(" did not conclude"));
            return 1;
        }
        report(outcome);
    }
    return 0;
}
