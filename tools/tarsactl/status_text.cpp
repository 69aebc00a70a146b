#include "status_text.h"

#include <cstdio>

namespace tarsactl {

namespace {

struct StatusRow {
    int code;
    StatusText text;
};

// The library's codes (tarsa/device/device_types.h, tarsa/net/network_utils.h,
// docs/status-codes.md) and the device statuses hosts meet most.
const StatusRow kStatusTable[] = {
    {0, {"ok", "the operation succeeded"}},
    {-1, {"refused", "the device information record was refused, or the operation failed"}},
    {-10014, {"device busy", "the device is executing another command; try again"}},
    {-59986, {"private data missing", "the device holds no such data, or its size differs"}},
    {-59997, {"truncated result", "the result payload is shorter than its point count announces"}},
    {-59998, {"unreadable result", "the result payload is missing or shorter than 4 bytes"}},
    {-69990, {"invalid gateway", "the gateway is a broadcast, network or loopback address"}},
    {-69991, {"invalid address", "the address is a broadcast, network or loopback address"}},
    {-69992, {"invalid mask", "the network mask is not usable"}},
    {-69998, {"no TCP client", "the connection to the device could not be set up"}},
    {-69999, {"cannot connect", "the TCP connection to port 6677 of the device failed"}},
    {-79950, {"no memory block", "no memory block of the frame's size could be allocated"}},
    {-79952, {"no result object", "the device's result could not be turned into a result object"}},
    {-79953, {"result queue empty", "no result was queued when the wait ended"}},
    {-79954, {"reply length error", "the device's reply had the wrong length"}},
    {-79955, {"invalid reply", "a reply arrived without its data"}},
    {-79967, {"unknown command", "the command could not be packed into a frame"}},
    {-79970, {"not capturing", "image capture is not running"}},
    {-79971, {"detection running", "refused while continuous detection or capture runs"}},
    {-79982, {"truncated result", "the result's points do not fit in its payload"}},
    {-79991, {"bad frame", "a frame from the device could not be parsed"}},
    {-79993, {"invalid argument", "an argument was refused before anything was sent"}},
    {-79996, {"link lost", "the connection to the device is broken or was never opened"}},
    {-79997, {"time-out", "the device did not answer in time"}},
    {-80000, {"not supported", "the operation is not supported by this device"}},
};

}  // namespace

StatusText DescribeStatus(int status)
{
    for (StatusRow const& row : kStatusTable) {
        if (row.code == status) {
            return row.text;
        }
    }
    return {"device status", "a status reported by the device itself"};
}

std::string FormatStatus(int status)
{
    const StatusText text = DescribeStatus(status);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%d (%s: %s)", status, text.name, text.meaning);
    return buffer;
}

}  // namespace tarsactl
