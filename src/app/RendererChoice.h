#pragma once

#include "runtime/Settings.h"

#include <QProcessEnvironment>
#include <QString>

namespace larkboard {

/// The Qt Quick renderer a run uses, and why, decided before the first window exists.
struct RendererChoice
{
    enum class Renderer {
        Hardware, ///< Qt Quick's default: the graphics API through the GPU's driver
        Software, ///< Qt Quick's own software renderer: no OpenGL, no software rasteriser
        Environment, ///< QT_QUICK_BACKEND or QSG_RHI_BACKEND decide, as Qt users expect
    };
    Renderer renderer = Renderer::Hardware;
    QString reason;

    /// The one diagnostic line for standard error.
    [[nodiscard]] QString describe() const;
};

/// Decides from the operator's preference, the environment and the machine's devices, without
/// creating a graphics context: creating one to find out would load Mesa's software rasteriser,
/// whose memory is what the software renderer saves. `auto` takes the software renderer when no
/// DRM render node under deviceDirectory can be opened for reading and writing, or when Mesa is
/// forced to software (LIBGL_ALWAYS_SOFTWARE).
[[nodiscard]] RendererChoice chooseRenderer(RendererPreference preference, const QProcessEnvironment &env,
                                            const QString &deviceDirectory = QStringLiteral("/dev/dri"));

/// Sets the graphics API of the windows to come; must run before the first QQuickWindow.
void applyRenderer(const RendererChoice &choice);

/// The one diagnostic line naming the renderer and why.
void reportRenderer(const RendererChoice &choice);

} // namespace larkboard
