#include "CorvaneServer/Decoders/DecoderThreads.hpp"

#include <utility>

namespace corvane::server {

std::jthread startDecoderThread(const DecoderThreadStart& start, std::function<void(std::stop_token)> body) {
    if (start)
        return start(std::move(body));
    return std::jthread(std::move(body));
}

std::string decoderThreadFailure(std::string_view which, const std::system_error& error) {
    return "the decoder's " + std::string(which) + " thread could not start: " + error.what();
}

} // namespace corvane::server
