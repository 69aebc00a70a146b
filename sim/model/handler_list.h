// The handler files of the device model. Each file registers its handlers
// with one function; RegisterAllHandlers calls them all.
#pragma once

#include "sim/model/handler_registry.h"

namespace tarsasim {

// sim/model/identity.cpp: initialise, status, versions, regions, Q matrix,
// fixed distance (the commands a host sends when it opens the device).
void RegisterIdentityHandlers(HandlerRegistry& registry);

// sim/model/settings_model.cpp: every setting the host can set and read back
// (exposure, flags, thresholds, regions, network, wireless list ...).
void RegisterSettingsHandlers(HandlerRegistry& registry);

// sim/model/shape_detect.cpp: the parameters of the shape and produce
// detectors (after the settings, whose (6, 1, 3) store it keeps).
void RegisterShapeDetectHandlers(HandlerRegistry& registry);

// sim/model/detection_model.cpp: detect type switch, single detection,
// continuous detection and capture on/off, single image.
void RegisterDetectionHandlers(HandlerRegistry& registry);

// sim/model/private_data_model.cpp: named, key, kernel and custom data areas,
// algorithm library list and data.
void RegisterPrivateDataHandlers(HandlerRegistry& registry);

// Fills a registry with every handler file's handlers.
void RegisterAllHandlers(HandlerRegistry& registry);

}  // namespace tarsasim
