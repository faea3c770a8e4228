#pragma once

// PellucorSDK: start deeplink payments, ask for their status and cancel them.
// Include this header for the whole public API.

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedDecodingContainer.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"
#include "PellucorSDK/service/PellucorSDKService.hpp"
