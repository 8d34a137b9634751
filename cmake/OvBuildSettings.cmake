# Build settings of the shell, as cache variables. They end up in the generated build_info.hpp.

set(OV_RELEASE_KEY "" CACHE STRING
    "Release-signing Ed25519 public key: 64 hex digits. A release build must name its own.")
set(OV_DEFAULT_SITE "https://oakvale.example" CACHE STRING
    "Default site origin: an HTTPS origin without trailing /")
set(OV_DEFAULT_CHANNEL "https://assets.oakvale.example/" CACHE STRING
    "Default update channel: an HTTPS URL ending in /")
option(OV_WERROR "Treat compiler warnings as errors" ON)

if(NOT OV_RELEASE_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR
    "OV_RELEASE_KEY must be the 64 hex digits of the release-signing public key, "
    "for example -DOV_RELEASE_KEY=$(cat devsite/dev-release.pub) for a development build.")
endif()
string(LENGTH "${OV_RELEASE_KEY}" _ov_key_length)
if(NOT _ov_key_length EQUAL 64)
  message(FATAL_ERROR "OV_RELEASE_KEY must be exactly 64 hex digits, not ${_ov_key_length}")
endif()
string(TOLOWER "${OV_RELEASE_KEY}" OV_RELEASE_KEY_LOWER)

if(NOT OV_DEFAULT_SITE MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "OV_DEFAULT_SITE must be an HTTPS origin without trailing /: ${OV_DEFAULT_SITE}")
endif()
if(NOT OV_DEFAULT_CHANNEL MATCHES "^https://.+/$")
  message(FATAL_ERROR "OV_DEFAULT_CHANNEL must be an HTTPS URL ending in /: ${OV_DEFAULT_CHANNEL}")
endif()
