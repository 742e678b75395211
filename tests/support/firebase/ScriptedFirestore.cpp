/*
 * Answers Firestore calls over gRPC by asking the script functions what each call should do. A
 * handler numbers its call, checks the authorization metadata and only then consults the script,
 * so a refused call uses up a number too. Handlers run on gRPC's own threads and may overlap,
 * which is why the counters are atomic and the metadata lists sit behind a mutex. The script
 * functions have no such guard and must be in place before the client connects.
 */
#include "ScriptedFirestore.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace larkboard::test {

namespace v1 = google::firestore::v1;

namespace {

// Without a target the id list stays empty, which makes the change apply to the stream as a whole.
v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::optional<int> target)
{
    v1::ListenResponse response;
    response.mutable_target_change()->set_target_change_type(type);
    if (target)
        response.mutable_target_change()->add_target_ids(*target);
    return response;
}

ScriptedFirestore::Metadata metadataOf(const grpc::ServerContext &context)
{
    const auto value = [&context](const char *key) {
        const auto found = context.client_metadata().find(key);
        // gRPC hands out references that are not null-terminated, so the text is copied by its
        // length. An absent key gives an empty string.
        return found == context.client_metadata().end() ? std::string()
                                                        : std::string(found->second.data(), found->second.size());
    };
    return ScriptedFirestore::Metadata{value("authorization"), value("google-cloud-resource-prefix"),
                                       value("x-goog-request-params"), context.peer()};
}

grpc::Status tokenRefused()
{
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired");
}

} // namespace

ScriptedFirestore::ScriptedFirestore()
{
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free one. BuildAndStart stores the choice in m_port, so
    // address() is meaningful only after that.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
    builder.RegisterService(this);
    m_server = builder.BuildAndStart();
    if (!m_server) {
        std::fprintf(stderr, "the scripted Firestore service cannot listen on loopback\n");
        std::abort();
    }
}

ScriptedFirestore::~ScriptedFirestore()
{
    // Waits for running handlers, and cancels those still open after two seconds. This has to
    // finish while the members the handlers use still exist.
    m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
}

std::string ScriptedFirestore::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<ScriptedFirestore::Metadata> ScriptedFirestore::listenMetadata()
{
    std::lock_guard lock(m_mutex);
    return m_listenMetadata;
}

std::vector<ScriptedFirestore::Metadata> ScriptedFirestore::getMetadata()
{
    std::lock_guard lock(m_mutex);
    return m_getMetadata;
}

grpc::Status ScriptedFirestore::Listen(grpc::ServerContext *context,
                                       grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest> *stream)
{
    const Metadata metadata = metadataOf(*context);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the token is checked, so the list includes refused calls.
        m_listenMetadata.push_back(metadata);
    }
    // The number also becomes the document's value: if the first call is refused and the second
    // served, the client sees "saleData" 2.
    const int call = ++listenCalls;
    if (!acceptsAuthorization(metadata.authorization))
        return tokenRefused();
    if (grpc::Status status = listenStatus(call); !status.ok())
        return status;
    const bool unanswered = listenUnanswered(call);
    // Reads and writes may overlap, two writes may not.
    std::mutex writing;
    const auto write = [&writing, stream](const v1::ListenResponse &response) {
        std::lock_guard lock(writing);
        stream->Write(response);
    };
    std::atomic<bool> ended{false};
    std::thread chatterer;
    if (chatter.count() > 0 && !unanswered) {
        // Uses this call's stack variables by reference, so it must be joined before the handler
        // returns. The interval is a copy, fixed when the call starts.
        chatterer = std::thread([&, interval = chatter] {
            while (!ended && !context->IsCancelled()) {
                std::this_thread::sleep_for(interval);
                write(targetChange(v1::TargetChange::NO_CHANGE, std::nullopt));
            }
        });
    }
    grpc::Status outcome = grpc::Status::OK;
    v1::ListenRequest request;
    // Blocks until the client sends a request, and ends the loop once the client has finished
    // writing or the call is cancelled.
    while (stream->Read(&request)) {
        // Requests that remove a target get no answer. An unanswered call keeps reading, which
        // holds the stream open.
        if (!request.has_add_target() || unanswered)
            continue;
        const int target = request.add_target().target_id();
        // The wait happens in the reading loop, so it also delays targets requested later on this
        // stream; chatter continues meanwhile.
        std::this_thread::sleep_for(answerDelay(call, target));
        const Answer how = answer(call, target);
        write(targetChange(v1::TargetChange::ADD, target));
        if (how == Answer::Unconfirmed)
            continue;
        if (how != Answer::Missing) {
            v1::ListenResponse change;
            v1::Document *document = change.mutable_document_change()->mutable_document();
            // Expects a target that lists documents by name; only the first one is served.
            document->set_name(request.add_target().documents().documents(0));
            (*document->mutable_fields())["saleData"].set_integer_value(call);
            // Later calls carry later update times, 1001 seconds for call 1 and 1002 for call 2,
            // so a document served after a reconnect is the newer one.
            document->mutable_update_time()->set_seconds(1000 + call);
            change.mutable_document_change()->add_target_ids(target);
            write(change);
        }
        write(targetChange(v1::TargetChange::CURRENT, target));
        write(targetChange(v1::TargetChange::NO_CHANGE, std::nullopt));
        if (how == Answer::ServedThenReset) {
            write(targetChange(v1::TargetChange::RESET, target));
            write(targetChange(v1::TargetChange::NO_CHANGE, std::nullopt));
        }
        if (how == Answer::ServedThenUnavailable) {
            outcome = grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server went away");
            break;
        }
    }
    // The flag is seen only after the current sleep, so joining can take up to one interval and
    // one last message may still go out.
    ended = true;
    if (chatterer.joinable())
        chatterer.join();
    // Counts only calls that got as far as reading; those refused or ended by listenStatus have
    // returned earlier.
    if (context->IsCancelled())
        ++cancelledCalls;
    return outcome;
}

grpc::Status ScriptedFirestore::UpdateDocument(grpc::ServerContext *context, const v1::UpdateDocumentRequest *,
                                               v1::Document *)
{
    const int call = ++updateCalls;
    if (!acceptsAuthorization(metadataOf(*context).authorization))
        return tokenRefused();
    // Read once per call: clearing the flag later does not release an update that is already
    // waiting. Polling every 5 ms lets the handler notice the cancellation and free its thread.
    if (holdUpdates) {
        while (!context->IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++cancelledCalls;
        return grpc::Status::CANCELLED;
    }
    // On OK the reply is an empty document, since nothing fills it in.
    return updateStatus(call);
}

grpc::Status ScriptedFirestore::GetDocument(grpc::ServerContext *context, const v1::GetDocumentRequest *request,
                                            v1::Document *document)
{
    const Metadata metadata = metadataOf(*context);
    {
        std::lock_guard lock(m_mutex);
        m_getMetadata.push_back(metadata);
    }
    // Reads have their own count, so the first one serves 1 however many Listen calls came before.
    const int call = ++getCalls;
    if (!acceptsAuthorization(metadata.authorization))
        return tokenRefused();
    // A held read ends only by cancellation, and its document is never filled in.
    if (getHeld(call)) {
        while (!context->IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++cancelledCalls;
        return grpc::Status::CANCELLED;
    }
    document->set_name(request->name());
    (*document->mutable_fields())["saleData"].set_integer_value(call);
    document->mutable_update_time()->set_seconds(1000 + call);
    return grpc::Status::OK;
}

} // namespace larkboard::test
