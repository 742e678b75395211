#pragma once

#include "firestore.grpc.pb.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace larkboard {

/// The single-request calls in flight (read one document, update one). Each runs on gRPC's
/// own threads and answers on the receiver's thread by queued invocation. The destructor
/// cancels the calls still running and waits until gRPC is done with them, so that no answer
/// arrives for a receiver that is gone.
class UnaryCalls
{
public:
    using Document = google::firestore::v1::Document;
    using Stub = google::firestore::v1::Firestore::Stub;
    /// Runs on the receiver's thread.
    using Done = std::function<void(const grpc::Status &, const Document &)>;

    explicit UnaryCalls(QObject *receiver);
    UnaryCalls(const UnaryCalls &) = delete;
    UnaryCalls &operator=(const UnaryCalls &) = delete;
    ~UnaryCalls();

    void getDocument(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                     google::firestore::v1::GetDocumentRequest request, const Done &done);
    void updateDocument(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                        google::firestore::v1::UpdateDocumentRequest request, const Done &done);

private:
    struct Call
    {
        virtual ~Call() = default;
        std::unique_ptr<Stub> stub;
        std::unique_ptr<grpc::ClientContext> context;
        Document response;
        Done done;
        bool running = true;
    };
    template<typename Request>
    struct CallWith : Call
    {
        Request request;
    };

    /// Registers the call, then starts it with no lock held: gRPC may answer on this thread.
    template<typename Request, typename Start>
    void start(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context, Request request,
               const Done &done, Start startCall);
    /// On a gRPC thread: hands the answer over, then marks the call as no longer running.
    void finished(Call *call, grpc::Status status);
    /// On the receiver's thread, once the answer is delivered.
    void release(Call *call);

    QObject *m_receiver;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<Call *, std::unique_ptr<Call>> m_calls;
    int m_running = 0;
};

} // namespace larkboard
