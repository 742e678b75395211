/*
 * Runs each single Firestore request as a heap object that owns the stub, context, request and
 * response gRPC works on, and that stays in m_calls until its answer is delivered. start()
 * registers the object and launches the request; finished() comes from gRPC and queues the answer
 * to the receiver's thread, where the callback runs and release() drops the object. m_mutex guards
 * the map, the running flags and m_running, because gRPC's threads and the receiver's thread share
 * them.
 */
#include "UnaryCalls.h"

namespace larkboard {

namespace v1 = google::firestore::v1;

UnaryCalls::UnaryCalls(QObject *receiver)
    : m_receiver(receiver)
{
}

UnaryCalls::~UnaryCalls()
{
    std::unique_lock lock(m_mutex);
    for (auto &[key, call] : m_calls) {
        if (call->running)
            call->context->TryCancel();
    }
    // The wait gives the mutex up while it sleeps, which finished() needs to count its call down.
    // With two calls running, m_running goes 2, 1, 0, and only then are the contexts and responses
    // freed that gRPC was still using.
    m_idle.wait(lock, [this] { return m_running == 0; });
    m_calls.clear();
}

void UnaryCalls::getDocument(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                             v1::GetDocumentRequest request, const Done &done)
{
    start(std::move(channel), std::move(context), std::move(request), done,
          [](auto *stub, grpc::ClientContext *context, const v1::GetDocumentRequest *request, Document *response,
             std::function<void(grpc::Status)> onDone) {
              stub->GetDocument(context, request, response, std::move(onDone));
          });
}

void UnaryCalls::updateDocument(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                                v1::UpdateDocumentRequest request, const Done &done)
{
    start(std::move(channel), std::move(context), std::move(request), done,
          [](auto *stub, grpc::ClientContext *context, const v1::UpdateDocumentRequest *request, Document *response,
             std::function<void(grpc::Status)> onDone) {
              stub->UpdateDocument(context, request, response, std::move(onDone));
          });
}

template<typename Request, typename Start>
void UnaryCalls::start(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                       Request request, const Done &done, Start startCall)
{
    auto call = std::make_unique<CallWith<Request>>();
    call->stub = std::make_unique<Stub>(std::move(channel));
    call->context = std::move(context);
    call->request = std::move(request);
    call->done = done;
    // Moving the owner into the map leaves the object where it is, so this pointer stays valid as
    // the map's key and as the handle for finished() and release().
    CallWith<Request> *raw = call.get();
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace(raw, std::move(call));
        ++m_running;
    }
    startCall(raw->stub->async(), raw->context.get(), &raw->request, &raw->response,
              [this, raw](const grpc::Status &status) { finished(raw, status); });
}

void UnaryCalls::finished(Call *call, grpc::Status status)
{
    // Under the lock: the destructor must not finish while an answer is being posted, and the
    // answer must not release the call before it is marked as done here.
    std::lock_guard lock(m_mutex);
    QMetaObject::invokeMethod(
        m_receiver,
        [this, call, status = std::move(status)] {
            call->done(status, call->response);
            release(call);
        },
        Qt::QueuedConnection);
    call->running = false;
    --m_running;
    m_idle.notify_all();
}

void UnaryCalls::release(Call *call)
{
    // Declared outside the locked block, so that the call's stub and context are destroyed after
    // the mutex is free again.
    std::unique_ptr<Call> released;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_calls.find(call);
        if (found == m_calls.end())
            return;
        released = std::move(found->second);
        m_calls.erase(found);
    }
}

} // namespace larkboard
