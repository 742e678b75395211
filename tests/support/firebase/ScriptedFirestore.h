#pragma once

// A Firestore service of our own on a loopback port, for what the emulator cannot show: calls
// ended with the status a script names (UNAUTHENTICATED, RESOURCE_EXHAUSTED, ...) and ID tokens
// refused the way an expired one would be. It serves a Listen call like the real service, one
// document per target whose "saleData" is the number of the call, and reads the same way.

#include "firestore.grpc.pb.h"

#include <grpcpp/server.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace larkboard::test {

class ScriptedFirestore final : public google::firestore::v1::Firestore::Service
{
public:
    /// Starts serving on a free loopback port.
    ScriptedFirestore();
    ~ScriptedFirestore() override;
    ScriptedFirestore(const ScriptedFirestore &) = delete;
    ScriptedFirestore &operator=(const ScriptedFirestore &) = delete;

    /// "127.0.0.1:<port>", as the client's emulator host.
    [[nodiscard]] std::string address() const;

    /// How the n-th call (from 1) ends at once; OK means "serve it normally". Set before the
    /// client makes calls.
    std::function<grpc::Status(int call)> listenStatus = [](int) { return grpc::Status::OK; };
    std::function<grpc::Status(int call)> updateStatus = [](int) { return grpc::Status::OK; };
    /// Whether a call's "authorization" metadata ("" when none) is one the service accepts;
    /// any other ends the call with UNAUTHENTICATED, as an expired token does.
    std::function<bool(const std::string &authorization)> acceptsAuthorization
        = [](const std::string &) { return true; };
    /// Update calls then wait until the client gives up on them.
    std::atomic<bool> holdUpdates{false};
    /// Whether the n-th Listen call (from 1) reads its requests and never answers them, as a
    /// server that is stuck; and whether the n-th read waits until the client gives up.
    std::function<bool(int call)> listenUnanswered = [](int) { return false; };
    std::function<bool(int call)> getHeld = [](int) { return false; };

    /// How the n-th Listen call answers a target it is asked for.
    enum class Answer {
        /// The document, then CURRENT and a consistent snapshot.
        Served,
        /// Served, then the call ends with UNAVAILABLE (a server that went away).
        ServedThenUnavailable,
        /// ADD only: the target is never made current.
        Unconfirmed,
        /// CURRENT and a consistent snapshot with no document: the document does not exist.
        Missing,
        /// Served, then RESET and nothing more about the target.
        ServedThenReset,
    };
    std::function<Answer(int call, int target)> answer = [](int, int) { return Answer::Served; };
    /// How long the n-th call waits before it answers a target.
    std::function<std::chrono::milliseconds(int call, int target)> answerDelay
        = [](int, int) { return std::chrono::milliseconds(0); };
    /// While set, every Listen call also sends a consistent-snapshot message this often, as a
    /// stream busy with another document's writes does.
    std::chrono::milliseconds chatter{0};

    std::atomic<int> listenCalls{0};
    std::atomic<int> updateCalls{0};
    std::atomic<int> getCalls{0};
    std::atomic<int> cancelledCalls{0};

    struct Metadata
    {
        std::string authorization;
        std::string resourcePrefix;
        std::string requestParams;
        /// The client's address and port: calls over one connection share it.
        std::string peer;
    };
    /// The metadata of every Listen call, in order.
    [[nodiscard]] std::vector<Metadata> listenMetadata();
    /// The metadata of every read, in order.
    [[nodiscard]] std::vector<Metadata> getMetadata();

    grpc::Status Listen(grpc::ServerContext *context,
                        grpc::ServerReaderWriter<google::firestore::v1::ListenResponse,
                                                 google::firestore::v1::ListenRequest> *stream) override;
    grpc::Status UpdateDocument(grpc::ServerContext *context, const google::firestore::v1::UpdateDocumentRequest *,
                                google::firestore::v1::Document *) override;
    /// Serves the document asked for, its "saleData" the number of the call.
    grpc::Status GetDocument(grpc::ServerContext *context, const google::firestore::v1::GetDocumentRequest *request,
                             google::firestore::v1::Document *document) override;

private:
    std::mutex m_mutex;
    std::vector<Metadata> m_listenMetadata;
    std::vector<Metadata> m_getMetadata;
    int m_port = 0;
    std::unique_ptr<grpc::Server> m_server;
};

} // namespace larkboard::test
