#pragma once

#include <QNetworkProxyFactory>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace larkboard {

/// The operator's proxy choice (`network/proxy`): the environment's (`system`), none, or one
/// HTTP proxy for everything.
struct ProxySetting
{
    enum class Mode { System, None, Fixed };
    Mode mode = Mode::System;
    QUrl proxy; ///< for Fixed: http://host:port

    /// "system", "none" or "http://host:port"; nullopt for anything else.
    [[nodiscard]] static std::optional<ProxySetting> parse(const QString &text);
};

/// Which proxy a connection to a destination goes through, the same for every connection the
/// program makes (Qt's HTTP requests and the Firestore stream), so that none of them goes direct
/// behind a proxy-only network. `system` reads the environment as curl does: `http_proxy` for
/// http:// destinations, `https_proxy` for https://, `all_proxy` for either, each in lower or upper
/// case (lower first); `no_proxy` lists hosts (and their subdomains) to reach directly, `*` all of
/// them. This machine's own addresses (localhost, 127.0.0.0/8, ::1) are always reached directly:
/// through a proxy they would name the proxy's machine, and Qt never proxies them anyway. Only HTTP
/// proxies are spoken; a proxy address without a scheme is taken as http://.
class ProxyRules
{
public:
    ProxyRules() = default;
    ProxyRules(ProxySetting setting, const QProcessEnvironment &env);

    /// The proxy (http://host:port) for a destination, or nullopt to connect directly.
    [[nodiscard]] std::optional<QUrl> proxyFor(const QUrl &destination) const;

    /// A proxy variable whose value cannot be used (another scheme, no host): why, for one line
    /// on standard error; empty when all is usable.
    [[nodiscard]] QString problem() const { return m_problem; }

private:
    [[nodiscard]] static bool isThisMachine(const QString &host);
    [[nodiscard]] bool bypassed(const QString &host) const;

    ProxySetting m_setting;
    std::optional<QUrl> m_http;
    std::optional<QUrl> m_https;
    QStringList m_noProxy;
    QString m_problem;
};

/// Qt's side of the rules: installed application-wide, so every QNetworkAccessManager follows them.
class RulesProxyFactory final : public QNetworkProxyFactory
{
public:
    explicit RulesProxyFactory(ProxyRules rules);
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    ProxyRules m_rules;
};

} // namespace larkboard
