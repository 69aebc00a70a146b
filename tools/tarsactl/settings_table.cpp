/*
 * Maps a setting's name to a pair of functions, one reading the value from the device, the other
 * parsing a text and sending it. A getter returns a status with the value as JSON and as text. A
 * setter checks the text, writes the JSON it expects to read back into *wanted and only then sends
 * the value; with a null device it stops after the checks. A caller finds a row with FindSetting,
 * calls set, and can compare a later get with *wanted through Holds.
 */
#include "settings_table.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tarsactl {

// strtoll shows trouble in three ways, and all are checked: errno for a number outside long long,
// end still at the start when no digit was read, and a character left over at end, as in 12x.
// value is written only on success, so a caller's default survives a refusal.
bool ParseInteger(std::string const& text, long long minimum, long long maximum, long long& value)
{
    if (text.empty() || text.size() > 24) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 reads as 16, 10 as 10, and 010, being octal, as 8.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < minimum || parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

// Cuts the text at each comma and checks every piece against the same range. An empty piece fails
// in ParseInteger, so "1,,2", "1,2," and an empty text are refused. After a failure values may
// still hold the leading numbers, so use it only when the result is true.
bool ParseIntegerList(std::string const& text, size_t count, long long minimum, long long maximum,
                      std::vector<long long>& values)
{
    values.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        long long value = 0;
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInteger(item, minimum, maximum, value)) {
            return false;
        }
        values.push_back(value);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return values.size() == count;
}

// Compares one way: members that held has beyond wanted are ignored. A wanted mode "auto" is held
// by mode "auto" with value 500, while a wanted value 400 is not held by 500. Arrays take the
// plain comparison and must match in length and order.
bool Holds(nlohmann::json const& held, nlohmann::json const& wanted)
{
    if (wanted.is_object()) {
        if (!held.is_object()) {
            return false;
        }
        for (auto const& member : wanted.items()) {
            // contains has to come first: operator[] on a const object requires the key to exist.
            if (!held.contains(member.key()) || !Holds(held[member.key()], member.value())) {
                return false;
            }
        }
        return true;
    }
    return held == wanted;
}

// The sums are made in long long, since x + width could overflow 32 bits near the limit. The first
// check that fails gives the text. For an image 4096 wide, x 0 with width 4096 fits; x 1 with
// width 4096 sums to 4097 and is reported as x 1..4096, the last pixel being x + w - 1.
std::string RegionMisfit(SKoNLROIRect const& region, uint32_t width, uint32_t height)
{
    const long long x = region.nX;
    const long long y = region.nY;
    const long long w = region.nWidth;
    const long long h = region.nHeight;
    char text[160];
    if (x < 0 || y < 0) {
        std::snprintf(text, sizeof(text), "starts at %lld,%lld: x and y are 0 or more", x, y);
    } else if (w < 1 || h < 1) {
        std::snprintf(text, sizeof(text), "is %lld x %lld: width and height are 1 or more", w, h);
    } else if (x + w > width || y + h > height) {
        std::snprintf(text, sizeof(text), "x %lld..%lld, y %lld..%lld does not fit an image of %u x %u", x,
                      x + w - 1, y, y + h - 1, width, height);
    } else {
        return "";
    }
    return text;
}

namespace {

// json stays null and text empty, so look at status before using the value.
SettingValue Failed(int status)
{
    SettingValue value;
    value.status = status;
    return value;
}

char const* ModeName(EKoNLExposeMode mode)
{
    return mode == KoExposeAuto ? "auto" : mode == KoExposeManual ? "manual" : nullptr;
}

// ---- exposure: "auto", "manual:VALUE" or "VALUE" (manual) ----
SettingValue GetExposure(IKoTarsaDevice* device)
{
    EKoNLExposeMode mode = KoExposeAuto;
    unsigned int time = 0;
    const int status = device->GetExpose(mode, time);
    if (status != 0) {
        return Failed(status);
    }
    SettingValue value;
    char const* name = ModeName(mode);
    value.json = {{"mode", name != nullptr ? nlohmann::json(name) : nlohmann::json(static_cast<unsigned>(mode))},
                  {"value", time}};
    value.text = (name != nullptr ? std::string(name) : "mode " + std::to_string(static_cast<unsigned>(mode))) +
                 ", value " + std::to_string(time);
    return value;
}

// The setters below keep the same contract: false with error set means the text was refused and
// nothing was sent, and true with a null device leaves *status untouched. A refusal by the device
// itself still returns true and shows in *status alone.
bool SetExposure(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    EKoNLExposeMode mode = KoExposeManual;
    long long time = 0;
    if (text == "auto") {
        // *wanted then names the mode alone, so Holds accepts whatever time the device reads back.
        mode = KoExposeAuto;
        // SetExpose takes mode and time together, so a switch to auto has to send some time too.
        // Without a device, or when this read fails, that time is 0.
        EKoNLExposeMode current = KoExposeAuto;
        unsigned int currentTime = 0;
        if (device != nullptr && device->GetExpose(current, currentTime) == 0) {
            time = currentTime;  // keeps the manual value for a later switch back
        }
    } else {
        // "manual:500" loses its seven leading characters and parses as 500, like a bare "500".
        // compare clips to the length of a shorter text, so "80" is handled too.
        const std::string number = text.compare(0, 7, "manual:") == 0 ? text.substr(7) : text;
        if (!ParseInteger(number, 0, UINT_MAX, time)) {
            error = "exposure is 'auto', 'manual:VALUE' or VALUE (0 .. 4294967295)";
            return false;
        }
    }
    *wanted = mode == KoExposeAuto ? nlohmann::json{{"mode", "auto"}}
                                   : nlohmann::json{{"mode", "manual"}, {"value", time}};
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetExpose(mode, static_cast<unsigned int>(time));
    return true;
}

// ---- gain ----
SettingValue GetGain(IKoTarsaDevice* device)
{
    unsigned short gain = 0;
    const int status = device->GetCameraGain(0, gain);
    if (status != 0) {
        return Failed(status);
    }
    return {0, gain, std::to_string(gain)};
}

// The accepted range is that of unsigned short, so the cast in the device call cannot cut the
// number. The frame rate and trigger mode setters match their range to their cast in the same way.
bool SetGain(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    long long gain = 0;
    if (!ParseInteger(text, 0, 65535, gain)) {
        error = "gain is a number from 0 to 65535";
        return false;
    }
    *wanted = gain;
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetCameraGain(0, static_cast<unsigned short>(gain));
    return true;
}

// ---- frame rate ----
SettingValue GetFrameRate(IKoTarsaDevice* device)
{
    unsigned short rate = 0;
    const int status = device->GetFrameRate(rate);
    if (status != 0) {
        return Failed(status);
    }
    return {0, rate, std::to_string(rate)};
}

bool SetFrameRate(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    long long rate = 0;
    if (!ParseInteger(text, 1, 65535, rate)) {
        error = "frame rate is a number from 1 to 65535 (frames per second)";
        return false;
    }
    *wanted = rate;
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetFrameRate(static_cast<unsigned short>(rate));
    return true;
}

// ---- trigger mode ----
SettingValue GetTriggerMode(IKoTarsaDevice* device)
{
    unsigned int mode = 0;
    const int status = device->GetTriggerMode(mode);
    if (status != 0) {
        return Failed(status);
    }
    return {0, mode, std::to_string(mode)};
}

bool SetTriggerMode(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    long long mode = 0;
    if (!ParseInteger(text, 0, UINT_MAX, mode)) {
        error = "trigger mode is a number (the device's mode word)";
        return false;
    }
    *wanted = mode;
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetTriggerMode(static_cast<unsigned int>(mode));
    return true;
}

// ---- regions: "x,width,y,height" (both eyes) or "LEFT/RIGHT" ----
nlohmann::json RegionJson(SKoNLROIRect const& r)
{
    return {{"x", r.nX}, {"width", r.nWidth}, {"y", r.nY}, {"height", r.nHeight}};
}

// Writes the numbers in the order ParseRegion reads them, so the text of one eye can be given back
// to set.
std::string RegionText(SKoNLROIRect const& r)
{
    return std::to_string(r.nX) + "," + std::to_string(r.nWidth) + "," + std::to_string(r.nY) + "," +
           std::to_string(r.nHeight);
}

SettingValue GetRegions(IKoTarsaDevice* device)
{
    SKoNLROIRect left{};
    SKoNLROIRect right{};
    const int status = device->GetDetectROI(left, right);
    if (status != 0) {
        return Failed(status);
    }
    return {0, {{"left", RegionJson(left)}, {"right", RegionJson(right)}},
            "left " + RegionText(left) + " / right " + RegionText(right)};
}

// The full int range lets negative numbers through to RegionMisfit, which can then name the bad
// position instead of the general message about the shape. The words fill SKoNLROIRect by
// position, so this depends on the order of its members.
bool ParseRegion(std::string const& text, SKoNLROIRect& region)
{
    std::vector<long long> words;
    if (!ParseIntegerList(text, 4, INT_MIN, INT_MAX, words)) {
        return false;
    }
    region = {static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]),
              static_cast<int32_t>(words[3])};
    return true;
}

// Checks the shape, then the largest image of the family, then the device's own resolution.
// "3000,2000,0,100" reaches 5000 and fails the second check even without a device;
// "1000,1000,0,100" passes it, but fails the third on a device that reports 1920 x 1080.
bool SetRegions(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    const size_t slash = text.find('/');
    SKoNLROIRect left{};
    SKoNLROIRect right{};
    // Without a slash the one text is parsed twice and both eyes get the same region. Only the
    // first slash splits, so a second one stays in the right part and fails as a number.
    const bool parsed = slash == std::string::npos
                            ? ParseRegion(text, left) && ParseRegion(text, right)
                            : ParseRegion(text.substr(0, slash), left) && ParseRegion(text.substr(slash + 1), right);
    if (!parsed) {
        error = "regions are X,WIDTH,Y,HEIGHT for both eyes, or LEFT/RIGHT with four numbers each";
        return false;
    }
    *wanted = {{"left", RegionJson(left)}, {"right", RegionJson(right)}};
    for (SKoNLROIRect const* region : {&left, &right}) {
        // Without a device only the shape is checked; the image's size
        // comes from the device.
        const std::string misfit = RegionMisfit(*region, kLargestSensorWidth, kLargestSensorHeight);
        if (!misfit.empty()) {
            error = std::string(region == &left ? "left" : "right") + " region " + misfit +
                    " (the largest image of the device family)";
            return false;
        }
    }
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    // Starts as 0 x 0, and a side still 0 after the call counts as not reported; then only the
    // family's bound applies.
    SKoVideoResolution resolution{0, 0};
    device->GetResolution(resolution);
    const bool reported = resolution.nWidth != 0 && resolution.nHeight != 0;
    for (SKoNLROIRect const* region : {&left, &right}) {
        const std::string misfit = reported ? RegionMisfit(*region, resolution.nWidth, resolution.nHeight) : "";
        if (!misfit.empty()) {
            error = std::string(region == &left ? "left" : "right") + " region " + misfit +
                    " (the device's resolution)";
            return false;
        }
    }
    *status = device->SetDetectROI(left, right);
    return true;
}

// ---- detect thresholds: "FIRST,SECOND" ----
SettingValue GetDetectThresholds(IKoTarsaDevice* device)
{
    int first = 0;
    int second = 0;
    const int status = device->GetDetectThres(first, second);
    if (status != 0) {
        return Failed(status);
    }
    return {0, {first, second}, std::to_string(first) + "," + std::to_string(second)};
}

bool SetDetectThresholds(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    std::vector<long long> values;
    if (!ParseIntegerList(text, 2, INT_MIN, INT_MAX, values)) {
        error = "detect thresholds are FIRST,SECOND (two numbers)";
        return false;
    }
    *wanted = {values[0], values[1]};
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetDetectThres(static_cast<int>(values[0]), static_cast<int>(values[1]));
    return true;
}

// ---- transfer image quality (kept by the device object of this run) ----
SettingValue GetImageQuality(IKoTarsaDevice* device)
{
    // This getter has no status to pass on, so the value is returned with status 0.
    const unsigned quality = static_cast<unsigned>(device->GetTransImageQuality());
    return {0, quality, std::to_string(quality)};
}

bool SetImageQuality(IKoTarsaDevice* device, std::string const& text, int* status, std::string& error,
                 nlohmann::json* wanted)
{
    long long quality = 0;
    if (!ParseInteger(text, 0, 3, quality)) {
        error = "image quality is 0 (none) to 3 (high)";
        return false;
    }
    *wanted = quality;
    if (device == nullptr) {
        return true;  // the value is valid; nothing is sent
    }
    *status = device->SetTransImageQuality(static_cast<EKoNLImageCompress>(quality));
    return true;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so references and pointers
// to its rows stay valid. A new setting needs only its two functions and a row here.
std::vector<Setting> const& Settings()
{
    static const std::vector<Setting> table = {
        {"exposure", "exposure mode and time: 'auto', 'manual:VALUE' or VALUE", GetExposure, SetExposure},
        {"gain", "camera gain, 0 to 65535", GetGain, SetGain},
        {"frame-rate", "frames per second, 1 to 65535", GetFrameRate, SetFrameRate},
        {"trigger-mode", "the device's trigger mode word", GetTriggerMode, SetTriggerMode},
        {"regions",
         "detection regions X,WIDTH,Y,HEIGHT (both eyes) or LEFT/RIGHT, in pixels; each must fit the device's "
         "resolution",
         GetRegions, SetRegions},
        {"detect-thresholds", "the two detection thresholds FIRST,SECOND", GetDetectThresholds,
         SetDetectThresholds},
        {"image-quality",
         "compression of transmitted images, 0 to 3; kept by the host for the images of this run only",
         GetImageQuality, SetImageQuality},
    };
    return table;
}

// Names match exactly, case included; null means there is no such setting.
Setting const* FindSetting(std::string const& name)
{
    for (Setting const& setting : Settings()) {
        if (name == setting.name) {
            return &setting;
        }
    }
    return nullptr;
}

}  // namespace tarsactl
