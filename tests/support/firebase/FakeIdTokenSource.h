#pragma once

// An ID-token source whose answers a test decides: how long they take, whether they fail, and
// which token they hand out. Tokens are "token-1", "token-2", ...: a forced refresh hands out
// the next one, so a server that refuses the first n tokens plays one whose tokens expired.

#include "platform/firebase/IdTokenSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace larkboard::test {

class FakeIdTokenSource final : public IdTokenSource
{
public:
    bool signedIn = true;
    /// How long each answer takes; zero answers as the next event, as the real source at best.
    std::chrono::milliseconds delay{0};
    /// While set, every answer fails with this reason and hands out no token.
    QString failure;
    /// The forceRefresh flag of every request, in order.
    QList<bool> requests;

    [[nodiscard]] bool isSignedIn() const override { return signedIn; }

    void idToken(bool forceRefresh, TokenDone done) override
    {
        requests.append(forceRefresh);
        std::variant<QString, AuthError> answer = AuthError{failure};
        if (failure.isEmpty()) {
            if (forceRefresh)
                ++m_generation;
            answer = currentToken();
        }
        // Answers still on their way die with the source.
        QTimer::singleShot(delay, &m_answers, [done = std::move(done), answer] { done(answer); });
    }

    /// The token a request without a forced refresh gets now.
    [[nodiscard]] QString currentToken() const { return QStringLiteral("token-%1").arg(m_generation); }

private:
    int m_generation = 1;
    QObject m_answers;
};

} // namespace larkboard::test
