/*
 * Sends each over as a multipart form to an OpenAI-compatible endpoint and turns the answer into a
 * Transcript or an EngineError. makeOpenAI checks the key and endpoint once, and the engine then
 * keeps them. transcribe encodes the audio into a member buffer that call uploads, and may call a
 * second time in a simpler response format. During a transfer two curl callbacks fill an Exchange,
 * from which call takes the body or sorts the refusal. The key is redacted from error texts that
 * may quote outside words.
 */
#include "pkg/decoders/speech/OpenAI.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/HttpStatus.hpp"
#include "corvane/v1/ai.pb.h"
#include "pkg/decoders/speech/Endpoint.hpp"
#include "pkg/decoders/speech/Refusal.hpp"
#include "pkg/decoders/speech/Reply.hpp"
#include "pkg/decoders/speech/Wav.hpp"

namespace corvane::tools::speech {

namespace {

// libcurl's multipart layout: each part opens with "--" and the boundary (24 dashes and 16
// characters in this libcurl), its headers, an empty line, the content and a line end; the body
// ends with the closing boundary line.
constexpr std::size_t kBoundaryLine = 2 + 40 + 2;

// For the name "model" and the value "whisper-1" this is 44 for the boundary line, 43 for the
// fixed header text, 5, 9 and 2 for the line end: 103 bytes.
std::size_t textPartBytes(const char* name, const std::string& value) {
    return kBoundaryLine + std::string("Content-Disposition: form-data; name=\"\"\r\n\r\n").size() +
           std::char_traits<char>::length(name) + value.size() + 2;
}

// What the callbacks gather in one call. capped lets call tell a transfer stopped on purpose from
// a real write error; reason and location belong to the latest response.
struct Exchange {
    std::string body;
    bool capped = false;
    std::string reason;
    std::string location;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    // The body never grows past the cap, so this subtraction cannot wrap. A body of exactly the
    // cap is not marked as capped.
    const size_t room = kMaxReplyBytes - x->body.size();
    if (n > room) {
        x->body.append(data, room);
        x->capped = true;
        return 0; // stops the transfer: the body is read as far as the cap
    }
    x->body.append(data, n);
    return n;
}

std::string trimmedLine(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
        v.remove_prefix(1);
    }
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) {
        v.remove_suffix(1);
    }
    return std::string(v);
}

// curl passes one header line at a time, status lines included and without a terminating zero, so
// the length must be used. Returning anything but n would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after a 100 Continue): its reason phrase, after the code.
        const auto code = line.find(' ');
        // "HTTP/1.1 429 Too Many Requests" gives "Too Many Requests". An HTTP/2 status line has no
        // phrase and leaves the reason empty, and call then supplies its own text.
        const auto reason = code == std::string_view::npos ? std::string_view::npos : line.find(' ', code + 1);
        x->reason = reason == std::string_view::npos ? std::string() : trimmedLine(line.substr(reason + 1));
        // Drops a value from an earlier response, so that it is not taken for the final one's.
        x->location.clear();
        return n;
    }
    constexpr std::string_view name = "location:";
    if (line.size() > name.size()) {
        // Header names are case-insensitive, and HTTP/2 sends them in lower case. Folding ASCII by
        // hand keeps the comparison independent of the locale.
        std::string head(line.substr(0, name.size()));
        std::transform(head.begin(), head.end(), head.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        if (head == name) {
            x->location = trimmedLine(line.substr(name.size()));
        }
    }
    return n;
}

class OpenAIEngine : public Engine {
public:
    OpenAIEngine(const EngineConfig& config, const v1::SetCredentialRequest& key, Endpoint endpoint,
                 std::chrono::milliseconds baseLimit)
        : url_(std::move(endpoint.url)), key_(key.secret()), keyName_(key.provider().empty() ? "openai" : key.provider()),
          host_(std::move(endpoint.host)), modelID_(config.model.empty() ? "whisper-1" : config.model),
          language_(config.language), prompt_(config.prompt), baseLimit_(baseLimit) {
        static std::once_flag once;
        // libcurl's global set-up must come before the first easy handle and is needed once per
        // process, however many engines are made.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    std::string provider() const override { return keyName_; }
    std::string model() const override { return modelID_; }

    std::uint32_t longestOverSeconds(double rate) const override {
        const auto perSecond = static_cast<std::uint64_t>(rate);
        // Each sample takes two bytes after the WAV header, so 16000 samples a second use 32000
        // bytes. A rate below 1 truncates to 0, and returning 0, which means no limit, also avoids
        // dividing by it.
        return perSecond == 0 ? 0 : static_cast<std::uint32_t>((kMaxWavBytes - wavBytes(0)) / 2 / perSecond);
    }

    Transcribed transcribe(std::span<const float> samples, double rate, std::uint64_t) override {
        const auto wholeRate = static_cast<std::uint32_t>(rate);
        // The size is worked out before anything is encoded or sent. Exit 0 skips this over and
        // lets the run go on.
        if (wavBytes(samples.size()) > kMaxWavBytes) {
            char text[160];
            std::snprintf(text, sizeof text, "%.0f s of audio is %llu MB as WAV, over the %d MB a call takes; not sent",
                          static_cast<double>(samples.size()) / rate,
                          static_cast<unsigned long long>(wavBytes(samples.size()) / 1048576), 25);
            return EngineError{0, text};
        }
        // call reads wav_, so the encoding must come first. A second call below sends the same
        // bytes again.
        encodeWav(samples, wholeRate, wav_);
        auto reply = call();
        if (auto* refusal = std::get_if<Refusal>(&reply); refusal != nullptr && refusal->formatRefused) {
            // The change of format lasts for the engine's life, so later overs do not pay for a
            // refused call first. If "json" itself is refused, there is no retry and the refusal
            // is returned below.
            if (format_ != "json") {
                format_ = "json";
                reply = call();
            }
        }
        // Looks at reply afresh, because the second call may have replaced it and left the earlier
        // pointer stale.
        if (auto* refusal = std::get_if<Refusal>(&reply)) {
            return refusal->error;
        }
        auto& body = std::get<std::string>(reply);
        auto parsed = parseTranscriptReply(body);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return EngineError{0, "the response is not a transcription's JSON: " + redacted(*error, key_)};
        }
        auto& v = std::get<VerboseTranscript>(parsed);
        Transcript t;
        t.text = trimmed(v.text);
        // A reply that names no language gets the configured one, which is itself empty when
        // detection was asked for. A reported name goes through languageCode.
        t.language = v.language.empty() ? language_ : languageCode(v.language);
        if (!v.noSpeech.empty()) {
            double sum = 0;
            for (const double p : v.noSpeech) {
                sum += p;
            }
            // One minus the mean of the no-speech values: 0.1 and 0.3 have the mean 0.2 and give
            // 0.8. With no values the block is skipped and hasConfidence stays false.
            t.confidence = std::clamp(1.0 - sum / static_cast<double>(v.noSpeech.size()), 0.0, 1.0);
            // NaN passes through clamp and is the one value unequal to itself, so such a result is
            // not reported as a confidence.
            t.hasConfidence = t.confidence == t.confidence;
        }
        t.raw = std::move(body);
        return t;
    }

private:
    static std::string trimmed(const std::string& s) {
        const char* space = " \t\n\v\f\r";
        const auto first = s.find_first_not_of(space);
        return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(space) - first + 1);
    }

    EngineError stop(int exit, const std::string& text) const { return EngineError{exit, redacted(text, key_)}; }

    // The reply body of a 200, or how the call was refused.
    std::variant<std::string, Refusal> call() {
        const auto notBuildable = [&] { return Refusal{false, stop(kExitRejected, "the endpoint for " + host_ + " is not a URL")}; };
        // Each call gets a new handle, so no option or connection state carries over from the call
        // before.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
        if (!easy) {
            return notBuildable();
        }
        CURL* h = easy.get();
        std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(h), &curl_mime_free);
        if (!form) {
            return notBuildable();
        }
        curl_mimepart* file = curl_mime_addpart(form.get());
        curl_mime_name(file, "file");
        // formBytes spells out this file name and content type to count them, so a change here
        // needs the same change there.
        curl_mime_filename(file, "over.wav");
        curl_mime_type(file, "audio/wav");
        // curl copies the data into the form. The explicit length matters because WAV bytes may
        // include zeros.
        curl_mime_data(file, wav_.data(), wav_.size());
        const auto field = [&](const char* name, const std::string& value) {
            curl_mimepart* p = curl_mime_addpart(form.get());
            curl_mime_name(p, name);
            curl_mime_data(p, value.data(), value.size());
        };
        field("model", modelID_);
        field("response_format", format_);
        // An empty language or prompt is left out of the form, and formBytes applies the same two
        // conditions.
        if (!language_.empty()) {
            field("language", language_);
        }
        if (!prompt_.empty()) {
            field("prompt", prompt_);
        }
        const auto limit = callTimeLimit(formBytes(wav_.size(), modelID_, format_, language_, prompt_), baseLimit_);
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
        const std::string authorization = "Authorization: Bearer " + key_;
        // curl_slist_append takes the old list and returns its head, so ownership is released to
        // it and then taken back.
        headers.reset(curl_slist_append(headers.release(), authorization.c_str()));
        // No wait for a "100 Continue" before the upload.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        if (!headers) {
            return notBuildable();
        }
        // curl holds plain pointers to x and cause, so both must live until the transfer is over.
        Exchange x;
        char cause[CURL_ERROR_SIZE] = {0};
        bool set = curl_easy_setopt(h, CURLOPT_URL, url_.c_str()) == CURLE_OK;
        set = set && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        // A redirect is not followed, so the key and the audio go only to the endpoint that was
        // checked. Its Location host is passed to sortRefusal instead.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // The limit covers the whole transfer, upload and answer together, which is why it grows
        // with the form's size.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (url_.starts_with("http:")) {
            // Plain http goes only to a loopback name: never through a proxy.
            curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, cause);
        if (!set) {
            return notBuildable();
        }
        const CURLcode rc = curl_easy_perform(h);
        // Stays 0 when no response line arrived. That separates a service that did not answer from
        // an answer that broke off part-way.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
            return notBuildable();
        }
        // curl fills the buffer only when it has details to give; otherwise the general text for
        // the code stands in.
        const std::string causeText = cause[0] != '\0' ? std::string(cause) : std::string(curl_easy_strerror(rc));
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            return Refusal{false, stop(kExitRefused, host_ + " did not answer: no answer within the call's time limit")};
        }
        // A write error of our own making is the cap: the body is read that far.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && x.capped)) {
            if (status == 0) {
                return Refusal{false, stop(kExitRefused, host_ + " did not answer: " + causeText)};
            }
            return Refusal{false, stop(kExitRefused, host_ + ": reading the response: " + causeText)};
        }
        // Only 200 counts as a transcript. Other statuses, a redirect included, are sorted as
        // refusals.
        if (status == 200) {
            return std::move(x.body);
        }
        const std::string line =
            x.reason.empty() ? common::httpStatusLine(static_cast<int>(status)) : std::to_string(status) + " " + x.reason;
        const auto words = providerWords(x.body, line, key_);
        auto refusal = sortRefusal(static_cast<int>(status), line, words, host_, keyName_, urlHost(x.location));
        // The message was not built through stop, so the key is redacted here.
        refusal.error.message = redacted(refusal.error.message, key_);
        return refusal;
    }

    std::string url_;
    std::string key_;
    std::string keyName_;
    std::string host_;
    std::string modelID_;
    std::string language_;
    std::string prompt_;
    // Asks for the detailed reply first; transcribe switches this to "json" if the service refuses
    // the format.
    std::string format_ = "verbose_json";
    std::chrono::milliseconds baseLimit_;
    std::string wav_;
};

} // namespace

// The division drops remainders, so a form under 262144 bytes adds nothing. With a base of 60 s, a
// form of 2097152 bytes adds 8 s and gives 68 s. The result stops at 300 s.
std::chrono::milliseconds callTimeLimit(std::size_t formBytes, std::chrono::milliseconds base) {
    const auto limit = base + std::chrono::seconds(formBytes / 262144);
    return std::min<std::chrono::milliseconds>(limit, std::chrono::seconds(300));
}

// Adds up the size of the body that call builds, without building it. The sum only feeds the time
// limit, so it must follow the form's fields but is not sent as a length.
std::size_t formBytes(std::size_t wavBytes, const std::string& model, const std::string& format,
                      const std::string& language, const std::string& prompt) {
    std::size_t n = kBoundaryLine +
                    std::string("Content-Disposition: form-data; name=\"file\"; filename=\"over.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n")
                        .size() +
                    wavBytes + 2;
    n += textPartBytes("model", model) + textPartBytes("response_format", format);
    if (!language.empty()) {
        n += textPartBytes("language", language);
    }
    if (!prompt.empty()) {
        n += textPartBytes("prompt", prompt);
    }
    // The closing line is two dashes, the 40-character boundary, two dashes and a line end, 46
    // bytes in all.
    return n + 2 + 40 + 2 + 2;
}

EngineOrError makeOpenAI(const EngineConfig& config, const v1::SetCredentialRequest* key,
                         std::chrono::milliseconds baseLimit) {
    // A missing key and an empty secret are treated alike, and both are refused before the
    // endpoint is looked at.
    if (key == nullptr || key->secret().empty()) {
        return EngineError{kExitRejected, "the openai engine needs the key the daemon hands over on stdin; the "
                                          "installed manifest names no credential_provider, so none was sent"};
    }
    auto endpoint = transcriptionEndpoint(key->endpoint());
    if (auto* refusal = std::get_if<std::string>(&endpoint)) {
        // The refusal can quote parts of the endpoint text, so it is redacted before it leaves.
        return EngineError{kExitRejected, redacted(*refusal, key->secret())};
    }
    // The engine copies the secret and provider name into its own strings, so key need not outlive
    // this call.
    return std::make_unique<OpenAIEngine>(config, *key, std::get<Endpoint>(std::move(endpoint)), baseLimit);
}

} // namespace corvane::tools::speech
