// The floor of a launch's last network step: a bare grpc++ process that opens a Listen stream on
// one document and ends at its first consistent snapshot, as the program's Firestore client
// delivers it. The benchmark times it from spawn to the line this prints.
//
//   bench_listen_floor HOST:PORT PROJECT DOCUMENT_PATH ID_TOKEN
//       DOCUMENT_PATH is collection/documentId; prints "first snapshot" and exits 0, or exits 1.

#include "firestore.grpc.pb.h"

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace v1 = google::firestore::v1;

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: bench_listen_floor HOST:PORT PROJECT DOCUMENT_PATH ID_TOKEN\n", stderr);
        return 2;
    }
    const std::string host = argv[1];
    const std::string database = std::string("projects/") + argv[2] + "/databases/(default)";
    const std::string document = database + "/documents/" + argv[3];

    grpc::ClientContext context;
    context.AddMetadata("google-cloud-resource-prefix", database);
    context.AddMetadata("x-goog-request-params", "database=" + database);
    context.AddMetadata("authorization", std::string("Bearer ") + argv[4]);
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    auto channel = grpc::CreateChannel(host, grpc::InsecureChannelCredentials());
    v1::Firestore::Stub stub(channel);
    auto stream = stub.Listen(&context);

    v1::ListenRequest request;
    request.set_database(database);
    request.mutable_add_target()->mutable_documents()->add_documents(document);
    request.mutable_add_target()->set_target_id(1);
    if (!stream->Write(request))
        return 1;

    // The state is whole once the target is CURRENT and a global NO_CHANGE follows.
    bool current = false;
    v1::ListenResponse response;
    while (stream->Read(&response)) {
        if (!response.has_target_change())
            continue;
        const auto &change = response.target_change();
        if (change.target_change_type() == v1::TargetChange::CURRENT)
            current = true;
        if (current && change.target_change_type() == v1::TargetChange::NO_CHANGE && change.target_ids_size() == 0) {
            std::puts("first snapshot");
            std::fflush(stdout);
            context.TryCancel();
            stream->Finish();
            return 0;
        }
    }
    stream->Finish();
    return 1;
}
