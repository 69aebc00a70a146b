#include "sim/model/handler_list.h"

namespace tarsasim {

void RegisterAllHandlers(HandlerRegistry& registry)
{
    // One line per handler file.
    RegisterIdentityHandlers(registry);
    RegisterSettingsHandlers(registry);
    RegisterDetectionHandlers(registry);
    RegisterShapeDetectHandlers(registry);
    RegisterPrivateDataHandlers(registry);
}

}  // namespace tarsasim
