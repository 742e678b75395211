/*
 * Chooses between hardware and software drawing for Qt Quick and says why. chooseRenderer() takes
 * the first answer it finds: Qt's own backend variables, then the user's preference, then Mesa's
 * software switch, and last a look for a GPU render node. applyRenderer() acts on the choice and
 * reportRenderer() logs it; neither decides anything.
 */
#include "RendererChoice.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace larkboard {
namespace {

Q_LOGGING_CATEGORY(lcRenderer, "larkboard.renderer")

// A render node the user may open is what Mesa's hardware drivers render through; without one
// (virtual machines, remote sessions, containers) OpenGL falls back to llvmpipe on the CPU.
QString usableRenderNode(const QString &deviceDirectory)
{
    const QDir devices(deviceDirectory);
    // Device nodes are not regular files, so QDir::System is needed for them to be listed at all.
    // Sorting by name makes the pick repeatable: renderD128 comes before renderD129.
    const QStringList nodes = devices.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString &node : nodes) {
        const QByteArray path = QFile::encodeName(devices.filePath(node));
        // A node that exists but is closed to this user is passed over, and the next one is tried.
        if (::access(path.constData(), R_OK | W_OK) == 0)
            return devices.filePath(node);
    }
    return {};
}

bool mesaForcedToSoftware(const QProcessEnvironment &env)
{
    const QString value = env.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE")).trimmed().toLower();
    // "1" or "true" forces software; unset, "0", " False " and "no" do not, as the value is
    // trimmed and lowercased first.
    return !value.isEmpty() && value != u"0" && value != u"false" && value != u"no";
}

} // namespace

QString RendererChoice::describe() const
{
    switch (renderer) {
    case Renderer::Hardware:
        return QStringLiteral("hardware (%1)").arg(reason);
    case Renderer::Software:
        return QStringLiteral("software (%1)").arg(reason);
    case Renderer::Environment:
        return QStringLiteral("as the environment sets: %1").arg(reason);
    }
    return {};
}

RendererChoice chooseRenderer(RendererPreference preference, const QProcessEnvironment &env,
                              const QString &deviceDirectory)
{
    // With both variables set, QT_QUICK_BACKEND is the one reported. Either of them outranks the
    // settings file.
    for (const QString &variable : {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QSG_RHI_BACKEND")}) {
        const QString value = env.value(variable);
        if (!value.isEmpty())
            return {RendererChoice::Renderer::Environment, QStringLiteral("%1=%2").arg(variable, value)};
    }
    switch (preference) {
    case RendererPreference::Hardware:
        return {RendererChoice::Renderer::Hardware, QStringLiteral("ui/renderer=hardware")};
    case RendererPreference::Software:
        return {RendererChoice::Renderer::Software, QStringLiteral("ui/renderer=software")};
    case RendererPreference::Auto:
        break;
    }
    if (mesaForcedToSoftware(env))
        return {RendererChoice::Renderer::Software, QStringLiteral("LIBGL_ALWAYS_SOFTWARE is set")};
    const QString node = usableRenderNode(deviceDirectory);
    if (node.isEmpty())
        return {RendererChoice::Renderer::Software,
                QStringLiteral("no GPU render node usable under %1").arg(deviceDirectory)};
    return {RendererChoice::Renderer::Hardware, QStringLiteral("GPU render node %1").arg(node)};
}

void applyRenderer(const RendererChoice &choice)
{
    // Must run before the first Quick window is shown, as the graphics API cannot change
    // afterwards. The other choices leave Qt to its defaults or to the variables it reads itself.
    if (choice.renderer == RendererChoice::Renderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void reportRenderer(const RendererChoice &choice)
{
    qCInfo(lcRenderer).noquote() << choice.describe();
}

} // namespace larkboard
