/*
 * Presents one device record either as a JSON object or as indented text lines. Both read the
 * fixed-size character fields through Text, so a field filled to its last byte without a
 * terminator is still handled.
 */
#include "record_json.h"

#include <cstring>
#include <string>

#include "device_session.h"

namespace tarsactl {

namespace {

// A record text field as a string, never reading past its field.
template <size_t N>
std::string Text(char const (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

}  // namespace

nlohmann::json RecordJson(SKoNLTarsaDeviceInfoEx const& record)
{
    // The eye type is not a field of its own but the masked bits of the property word, which is
    // also given whole.
    return {
        {"address", Text(record.szIP)},
        {"mac", Text(record.szMAC)},
        {"identifier", Text(record.szDeviceID)},
        {"name", Text(record.szDeviceName)},
        {"description", Text(record.szDescription)},
        {"guid", Text(record.szGUID)},
        {"protocol_version", record.nProtocolVersion},
        {"property_word", record.nProperty},
        {"eye_type", record.nProperty & c_nTarsaEyeTypeMask},
        {"width", record.nWidth},
        {"height", record.nHeight},
    };
}

void PrintRecord(Output& out, SKoNLTarsaDeviceInfoEx const& record, char const* indent)
{
    out.Line("%saddress           %s", indent, Text(record.szIP).c_str());
    out.Line("%smac               %s", indent, Text(record.szMAC).c_str());
    out.Line("%sidentifier        %s", indent, Text(record.szDeviceID).c_str());
    // An unnamed device gets no name line, while RecordJson keeps the key with an empty string.
    if (record.szDeviceName[0] != '\0') {
        out.Line("%sname              %s", indent, Text(record.szDeviceName).c_str());
    }
    out.Line("%sprotocol version  %u", indent, record.nProtocolVersion);
    out.Line("%sproperty word     0x%X (eye type 0x%X)", indent, record.nProperty,
             record.nProperty & c_nTarsaEyeTypeMask);
    out.Line("%sresolution        %s", indent, ResolutionText(record).c_str());
}

}  // namespace tarsactl
