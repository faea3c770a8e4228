# Headers installed for the host app, relative to PellucorSDK/; PellucorSDK.h includes them all.
set(PELLUCOR_PUBLIC_HEADERS
  PellucorSDK.h
  Export.h
  platform/PlatformError.hpp
  platform/JSON.hpp
  platform/DecodingError.hpp
  platform/EncodingError.hpp
  platform/JSONEncoder.hpp
  platform/KeyedEncodingContainer.hpp
  platform/UnkeyedEncodingContainer.hpp
  platform/JSONDecoder.hpp
  platform/KeyedDecodingContainer.hpp
  platform/UnkeyedDecodingContainer.hpp
  settings/ErrorEvent.hpp
  service/PellucorSDKService.hpp
)
