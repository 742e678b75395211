#pragma once

#include "WatchEvent.h"

#include "firestore.grpc.pb.h"

#include <grpcpp/alarm.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace larkboard {

/// One Listen call, driven on a thread of its own. The thread reads the server's messages,
/// converts them to our types and hands each over to the receiver's thread by queued
/// invocation; requests given to send() are written in order from that thread too, so no gRPC
/// operation ever runs on the caller's thread.
///
/// Lifetime: start() once; cancel() asks the call to end (TryCancel), after which the thread
/// calls Finish once and reports the final status through onClosed. The destructor cancels and
/// waits for the thread, so the receiver must outlive the ListenCall; the stream is never
/// half-closed, because the server ends a half-closed Listen after the current state.
class ListenCall
{
public:
    struct Handlers
    {
        /// Run on the receiver's thread for every message.
        std::function<void(WatchEvent)> onEvent;
        /// Run on the receiver's thread once, when the call is over.
        std::function<void(grpc::Status)> onClosed;
    };

    ListenCall(std::shared_ptr<grpc::Channel> channel, std::unique_ptr<grpc::ClientContext> context, QObject *receiver,
               Handlers handlers);
    ListenCall(const ListenCall &) = delete;
    ListenCall &operator=(const ListenCall &) = delete;
    ~ListenCall();

    void start();
    /// Queues a request; thread-safe.
    void send(google::firestore::v1::ListenRequest request);
    /// Ends the call; thread-safe, and harmless after the end.
    void cancel();

private:
    enum class Tag : std::uintptr_t { Started = 1, Read, Written, Wake, Finished };

    void run();
    void writeNext();
    void post(std::function<void()> work);

    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<grpc::ClientContext> m_context;
    QObject *m_receiver;
    Handlers m_handlers;
    grpc::CompletionQueue m_queue;
    grpc::Alarm m_wakeAlarm;
    std::unique_ptr<
        grpc::ClientAsyncReaderWriter<google::firestore::v1::ListenRequest, google::firestore::v1::ListenResponse>>
        m_stream;

    // Shared with send(); guarded by m_mutex.
    std::mutex m_mutex;
    std::deque<google::firestore::v1::ListenRequest> m_outbox;
    bool m_wakePending = false;
    bool m_queueClosed = false;

    // Owned by the call's thread.
    bool m_started = false;
    bool m_writing = false;
    bool m_readEnded = false;
    bool m_finishing = false;
    google::firestore::v1::ListenRequest m_inFlight;

    std::thread m_thread;
};

} // namespace larkboard
