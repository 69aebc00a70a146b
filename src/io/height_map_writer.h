// The height map writer behind KoIoWriteHeightMap, with room for the scan
// builder to add its own fields to the sidecar JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "tarsa/io/height_map.h"

namespace tarsa_io {

int32_t WriteHeightMapFiles(char const* pngPath, char const* jsonPath, char const* previewPath,
                            SKoIoCloud const& cloud, SKoHeightMapOptions const& options,
                            nlohmann::json const& extra, SKoHeightMapInfo* info, SKoIoError* error);

}  // namespace tarsa_io
