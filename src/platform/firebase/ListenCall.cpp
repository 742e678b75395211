/*
 * Runs a bidirectional gRPC stream as a small state machine fed by one completion queue. Each
 * finished operation returns as a tag; run() updates its flags, starts the next read or write, and
 * calls Finish when reading has ended and no write is pending. Other threads reach the loop
 * through the outbox and an alarm that puts a Wake tag in the queue.
 */
#include "ListenCall.h"

#include "FirebaseLogging.h"
#include "ValueCodec.h"

#include <QMetaObject>
#include <QObject>

namespace larkboard {

namespace v1 = google::firestore::v1;

namespace {

template<typename TagEnum>
void *tagOf(TagEnum tag)
{
    // gRPC's completion-queue tags are opaque pointers; ours are small enum values.
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(tag)); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

ListenCall::ListenCall(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context,
                       QObject *receiver, Handlers handlers)
    : m_channel(std::move(channel))
    , m_context(std::move(context))
    , m_receiver(receiver)
    , m_handlers(std::move(handlers))
{
}

ListenCall::~ListenCall()
{
    cancel();
    if (m_thread.joinable()) {
        m_thread.join();
        return;
    }
    // Never started: only a wake-up may be waiting in the queue.
    {
        // Under the lock, so that no later send() can set the alarm on a queue that is shutting
        // down.
        std::lock_guard lock(m_mutex);
        m_queueClosed = true;
    }
    m_wakeAlarm.Cancel();
    m_queue.Shutdown();
    void *tag = nullptr;
    bool ok = false;
    // gRPC requires a completion queue to be drained after Shutdown before it is destroyed; Next
    // returns false once it is empty.
    while (m_queue.Next(&tag, &ok)) { }
}

void ListenCall::start()
{
    m_thread = std::thread([this] { run(); });
}

void ListenCall::send(v1::ListenRequest request)
{
    std::lock_guard lock(m_mutex);
    if (m_queueClosed)
        return;
    m_outbox.push_back(std::move(request));
    // One pending alarm serves several requests: three quick sends set it once, and each Written
    // tag then starts the next write.
    if (!m_wakePending) {
        m_wakePending = true;
        m_wakeAlarm.Set(&m_queue, gpr_now(GPR_CLOCK_MONOTONIC), tagOf(Tag::Wake));
    }
}

void ListenCall::cancel()
{
    m_context->TryCancel();
}

void ListenCall::run()
{
    v1::Firestore::Stub stub(m_channel);
    m_stream = stub.PrepareAsyncListen(m_context.get(), &m_queue);
    m_stream->StartCall(tagOf(Tag::Started));

    v1::ListenResponse response;
    grpc::Status status;
    bool finished = false;
    void *tag = nullptr;
    bool ok = false;
    while (m_queue.Next(&tag, &ok)) {
        if (finished)
            continue; // draining after Shutdown
        switch (static_cast<Tag>(reinterpret_cast<std::uintptr_t>(tag))) {
        case Tag::Started:
            if (ok) {
                m_started = true;
                m_stream->Read(&response, tagOf(Tag::Read));
                // Sends what was queued before the stream opened; a Wake handled earlier found
                // m_started false and wrote nothing.
                writeNext();
            } else {
                m_readEnded = true;
            }
            break;
        case Tag::Read:
            if (!ok) {
                m_readEnded = true;
                break;
            }
            {
                DecodedWatchEvent decoded = decodeListenResponse(response);
                if (auto *event = std::get_if<WatchEvent>(&decoded)) {
                    // The closure owns copies of the handler and event, so it does not touch this
                    // object when it runs later.
                    post([onEvent = m_handlers.onEvent, event = std::move(*event)]() mutable {
                        onEvent(std::move(event));
                    });
                } else {
                    qCWarning(lcFirestore).noquote() << "Skipping a Listen message:" << std::get<QString>(decoded);
                }
            }
            response.Clear();
            m_stream->Read(&response, tagOf(Tag::Read));
            break;
        case Tag::Written:
            m_writing = false;
            if (ok)
                writeNext();
            break;
        case Tag::Wake: {
            std::lock_guard lock(m_mutex);
            // Cleared before the outbox is read, so a request arriving afterwards sets the alarm
            // again instead of being left waiting.
            m_wakePending = false;
        }
            writeNext();
            break;
        case Tag::Finished:
            finished = true;
            post([onClosed = m_handlers.onClosed, status] { onClosed(status); });
            {
                std::lock_guard lock(m_mutex);
                m_queueClosed = true;
            }
            m_wakeAlarm.Cancel();
            m_queue.Shutdown();
            continue;
        }
        // Finish once, when the server has nothing more to say and no write is outstanding.
        if (m_readEnded && !m_writing && !m_finishing) {
            // A Wake can still arrive before Finished does; this flag stops it from calling Finish
            // twice.
            m_finishing = true;
            m_stream->Finish(&status, tagOf(Tag::Finished));
        }
    }
}

void ListenCall::writeNext()
{
    if (!m_started || m_writing || m_readEnded)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_outbox.empty())
            return;
        // gRPC allows one outstanding write per stream, so one in-flight slot is enough. The lock
        // is released before Write.
        m_inFlight = std::move(m_outbox.front());
        m_outbox.pop_front();
    }
    m_writing = true;
    m_stream->Write(m_inFlight, tagOf(Tag::Written));
}

void ListenCall::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_receiver, std::move(work), Qt::QueuedConnection);
}

} // namespace larkboard
