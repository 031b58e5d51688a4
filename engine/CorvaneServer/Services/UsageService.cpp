/*
 * Serves the two usage calls by running each body inside runUnary, which hands the body the
 * caller's identity and gives the status that is returned. Reading copies nothing into the
 * service: the request goes to the ledger as the query, and the lines that come back fill the
 * response. Reporting checks first and records second, and a refusal leaves the body as an
 * EngineError.
 */
#include "CorvaneServer/Services/UsageService.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/AI/UsageRecorder.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using engine::EngineError;

UsageService::UsageService(std::shared_ptr<UsageRecorder> recorder, std::shared_ptr<SessionStore> store)
    : recorder_(std::move(recorder)), store_(std::move(store)) {}

grpc::Status UsageService::GetUsage(grpc::ServerContext* context, const corvane::v1::GetUsageRequest* request,
                                    corvane::v1::GetUsageResponse* response) {
    return runUnary(*store_, context, [&](const ClientContext&) {
        for (corvane::v1::UsageLine& line : recorder_->ledger().lines(*request))
            *response->add_lines() = std::move(line);
    });
}

grpc::Status UsageService::ReportUsage(grpc::ServerContext* context, const corvane::v1::UsageReport* request,
                                       corvane::v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        // The check throws on a bad report, so record is not reached and nothing is booked for it.
        checkReport(*request);
        recorder_->record(*request, client);
    });
}

void UsageService::checkReport(const corvane::v1::UsageReport& report) {
    // The pairs point at the report's own strings, so no text is copied. The order decides which
    // refusal a caller sees: a report without provider and model is refused for "provider", which
    // is also the error's target.
    for (const auto& [value, name] :
         {std::pair{&report.provider(), "provider"}, std::pair{&report.model(), "model"},
          std::pair{&report.feature(), "feature"}}) {
        if (value->empty())
            throw EngineError::invalidArgument(std::string("a usage report names its ") + name, name);
    }
    // One of the two, or neither, passes; only both together are refused, with the job as target.
    if (!report.job_id().empty() && !report.conversation_id().empty())
        throw EngineError::invalidArgument("a usage report names a job or a conversation, not both",
                                           report.job_id());
    // One NaN, infinite or negative value would stay in its day's total, and in every later load of
    // usage.jsonl.
    if (!std::isfinite(report.audio_seconds()) || report.audio_seconds() < 0.0)
        throw EngineError::invalidArgument("a usage report's audio_seconds must be a finite number >= 0",
                                           "audio_seconds");
}

} // namespace corvane::server
