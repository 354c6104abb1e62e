// ALSA configurations for tests: devices that exist on every machine
// (alsa-lib's null plugin, and its file plugin capturing raw samples), and no
// "default", as on a machine without a sound card.
#pragma once

#include <string>

inline const std::string NullPcmConfig = "pcm.tavok_null { type null }";

inline std::string CapturePcmConfig(const std::string& rawPath) {
  return "pcm.tavok_capture { type file slave.pcm { type null } file \"" + rawPath +
         "\" format raw }";
}
