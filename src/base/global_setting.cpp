// In-process global settings by name.
#include <map>
#include <mutex>
#include <string>

#include "tarsa/base/utils.h"

namespace {

// Both accessors hold the lock for their whole lookup or store.
struct Settings {
    std::mutex lock;
    std::map<std::string, int> values;
};

// The local static is built on the first call, and the language makes that thread-safe, so
// settings also work during another file's static initialisation.
Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

}  // namespace

namespace KoGlobalSetting {

int GetSetting(char const* name, int defaultValue)
{
    if (name == nullptr) {
        return defaultValue;
    }
    Settings& settings = TheSettings();
    std::lock_guard<std::mutex> guard(settings.lock);
    // A lookup by find adds no entry for an unknown name, as operator[] would.
    auto found = settings.values.find(name);
    return found != settings.values.end() ? found->second : defaultValue;
}

void SetSetting(char const* name, int value)
{
    if (name == nullptr) {
        return;
    }
    Settings& settings = TheSettings();
    std::lock_guard<std::mutex> guard(settings.lock);
    settings.values[name] = value;
}

}  // namespace KoGlobalSetting
