/*
 * Collects a provider's streamed response into one TranscriptionReply and reports it through a
 * single callback. The events and the call share one state object: head records the status, body
 * appends pieces and asks for the next, end settles the outcome.
 */
#include "TranscriptionUpstream.h"

#include "ProviderCall.h"

#include <memory>
#include <utility>

namespace {

constexpr std::size_t kMaxReplyBytes = 1024 * 1024; // a transcript, or an error message

struct Call {
    std::shared_ptr<ClientCall> call;
    TranscriptionReply reply;
    bool began = false;
    std::function<void(TranscriptionReply)> done;

    // Emptying `done` before calling it means a second finish() reports nothing.
    void finish()
    {
        if (auto answered = std::exchange(done, nullptr)) answered(std::move(reply));
        call.reset(); // the call holds the events, which hold this: let both go
    }
};

} // namespace

void postTranscription(HttpClient &client, const ProviderEndpoint &provider, EncodedForm form,
                       std::chrono::milliseconds timeout,
                       std::function<void(TranscriptionReply)> done)
{
    auto state = std::make_shared<Call>();
    state->done = std::move(done);
    ClientEvents events;
    events.head = [state](int status, const HttpHeaders &) {
        state->began = true;
        state->reply.status = status;
    };
    events.body = [state](std::string piece) {
        // Checked before appending, so the kept body never exceeds the limit. The cancelled call
        // sends no end event, hence the finish() here.
        if (state->reply.body.size() + piece.size() > kMaxReplyBytes) {
            state->call->cancel();
            state->reply.outcome = TranscriptionReply::Outcome::TooLarge;
            return state->finish();
        }
        state->reply.body += piece;
        // The call reads nothing more until resumed, so leaving this out would stall the answer
        // after its first piece.
        state->call->resume();
    };
    events.end = [state](bool complete, const std::string &failure) {
        using Outcome = TranscriptionReply::Outcome;
        state->reply.outcome = complete       ? Outcome::Answered
                               : state->began ? Outcome::BrokeOff
                                              : Outcome::Unreachable;
        state->reply.failure = failure;
        state->finish();
    };
    state->call = postToProvider(client, provider, "/audio/transcriptions", form.contentType,
                                 "application/json", std::move(form.body), timeout,
                                 std::move(events));
    // No call means no event will ever come, so the failure is reported from here, with the
    // outcome still at its default, Unreachable.
    if (!state->call) {
        state->reply.failure = "the provider address is not an http(s) address";
        return state->finish();
    }
    state->call->start();
}
