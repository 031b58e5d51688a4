/*
 * Searches ALSA's configuration tree for either of two PCM names, and answers false when the
 * configuration cannot be loaded.
 */
#include "common/audio/AlsaDefault.hpp"

#include <alsa/asoundlib.h>

namespace corvane::common {

bool alsaNamesDefaultOutput() {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr) {
        return false;
    }
    snd_config_t* pcm = nullptr;
    snd_config_t* found = nullptr;
    const bool named =
        snd_config_search(top, "pcm", &pcm) >= 0 &&
        (snd_config_search(pcm, "default", &found) >= 0 || snd_config_search(pcm, "dmix", &found) >= 0);
    // Released last, because pcm and found point into this tree.
    snd_config_unref(top);
    return named;
}

} // namespace corvane::common
