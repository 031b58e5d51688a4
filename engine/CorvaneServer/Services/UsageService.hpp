#pragma once

#include <memory>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "corvane/v1/ai.grpc.pb.h"

namespace corvane::server {

class SessionStore;
class UsageRecorder;

// corvane.v1.Usage: reads the booked usage from the ledger and books the reports of clients through
// the usage recorder. Both calls touch the caller's presence first, also when the request is refused.
class UsageService final : public corvane::v1::Usage::Service {
public:
    UsageService(std::shared_ptr<UsageRecorder> recorder, std::shared_ptr<SessionStore> store);

    grpc::Status GetUsage(grpc::ServerContext* context, const corvane::v1::GetUsageRequest* request,
                          corvane::v1::GetUsageResponse* response) override;
    grpc::Status ReportUsage(grpc::ServerContext* context, const corvane::v1::UsageReport* request,
                             corvane::v1::Empty* response) override;

    // Refuses, with INVALID_ARGUMENT, a report that does not name its provider, model and feature, that
    // names both a job and a conversation, or whose audio_seconds is not a finite number >= 0.
    static void checkReport(const corvane::v1::UsageReport& report);

private:
    const std::shared_ptr<UsageRecorder> recorder_;
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
