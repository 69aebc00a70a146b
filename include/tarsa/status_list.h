/// @file
/// The one list of the status codes the library and the device return.
///
/// Every row is `X(constant, code, name, meaning)`: the public constant, its
/// value, a short name and one sentence for a person. The list produces the
/// constants of <tarsa/status.h>, the lookups KoStatusName() and
/// KoStatusText(), tarsactl's messages, the Wireshark dissector's table and
/// the status table of docs/status-codes.md (checked by a test), so a code is
/// added here and nowhere else. Names are unique, and so are codes.
///
/// Use it the way libuv's UV_ERRNO_MAP is used:
/// @code
/// #define ROW(constant, code, name, meaning) case code: return name;
/// switch (status) { TARSA_STATUS_MAP(ROW) }
/// #undef ROW
/// @endcode
///
/// The decoders of 3D object blocks and of peak/valley blocks return small
/// codes of their own (1 to 4, -2, -3; see their headers); they are not
/// statuses and are not listed.
#pragma once

/// clang-format off
/// Rows in the order of the codes, 0 first, then falling.
#define TARSA_STATUS_MAP(X) \
    X(c_nKoSuccess, 0, "ok", \
      "the operation succeeded") \
    X(c_nKoResetRefused, -1, "refused", \
      "the operation was refused or failed: a device information record of another device type, " \
      "a detector without a device or with a rejected value, or a result payload that could not be decoded") \
    X(c_nKoDeviceBusy, -10014, "device busy", \
      "the device is executing another command (its own status, passed through); try again") \
    X(c_nKoPrivateDataMissing, -59986, "private data missing", \
      "the device holds no such private data, or its size differs from the size asked for") \
    X(c_nKoDetectNoAlgo, -59994, "no algorithm", \
      "the detector has no algorithm object") \
    X(c_nKoResultNoList, -59996, "no result list", \
      "the result payload decoded to no lists") \
    X(c_nKoResultTruncated, -59997, "truncated result", \
      "the result payload is shorter than its counts announce") \
    X(c_nKoResultNoPayload, -59998, "unreadable result", \
      "the result payload is missing, empty or shorter than its first words") \
    X(c_nKoNetInvalidGateway, -69990, "invalid gateway", \
      "the gateway is 255.255.255.255, the network's or broadcast address, or 127.0.0.1") \
    X(c_nKoNetInvalidAddress, -69991, "invalid address", \
      "the address is its network's or broadcast address, 255.255.255.255 or 127.0.0.1") \
    X(c_nKoNetInvalidMask, -69992, "invalid mask", \
      "the network mask is not usable (its first byte is 0)") \
    X(c_nKoCreateTCPClientFailed, -69998, "no TCP client", \
      "the connection to the device could not be set up (no TCP client could be created)") \
    X(c_nKoConnectFailed, -69999, "cannot connect", \
      "the TCP connection to port 6677 of the device failed") \
    X(c_nKoStreamHealthTooSmall, -79930, "health record too small", \
      "the stream health record's size field does not reach the end of its first version's fields") \
    X(c_nKoHostTimeUnknown, -79931, "host time unknown", \
      "no receive time is kept for this result or block: another device made it, or later results pushed it out") \
    X(c_nKoImageNotDecoded, -79946, "image not decoded", \
      "an image the device sent could not be decoded: damaged, not JPEG or PNG, or larger than the device sends") \
    X(c_nKoNoReply, -79947, "no reply", \
      "the query ended well but its reply never came, was refused for its length or carried another " \
      "command's id; nothing was written") \
    X(c_nKoOutOfMemory, -79948, "out of memory", \
      "the host could not allocate the memory the operation needs; its outputs are unchanged") \
    X(c_nKoNoMemBlock, -79950, "no memory block", \
      "no memory block of the frame's size could be allocated or locked") \
    X(c_nKoNoResultObject, -79952, "no result object", \
      "the device's result could not be turned into a result object (check the detect type)") \
    X(c_nKoResultQueueEmpty, -79953, "result queue empty", \
      "no result was queued when the wait ended") \
    X(c_nKoParseDataLengthError, -79954, "reply length error", \
      "the device's reply had the wrong length") \
    X(c_nKoInvalidParseData, -79955, "invalid reply", \
      "a reply arrived without its data") \
    X(c_nKoPackCommandFailed, -79967, "unknown command", \
      "the command has no row in the command catalogue, or its frame could not be packed") \
    X(c_nKoNotCapturing, -79970, "not capturing", \
      "image capture is not running") \
    X(c_nKoAutoDetecting, -79971, "detection running", \
      "refused while continuous detection or capture runs") \
    X(c_nKoPointDataTruncated, -79982, "data truncated", \
      "the points or records announced do not fit in the data") \
    X(c_nKoParseFrameFailed, -79991, "bad frame", \
      "a frame from the device could not be parsed (also an end frame too short to hold a status)") \
    X(c_nKoInvalidArgument, -79993, "invalid argument", \
      "an argument was refused before anything was sent") \
    X(c_nKoLinkLost, -79996, "link lost", \
      "the connection to the device is broken or was never opened") \
    X(c_nKoTimeOut, -79997, "time-out", \
      "the device did not answer in time") \
    X(c_nKoNotSupported, -80000, "not supported", \
      "the operation is not supported by this device") \
    X(c_nKoRecordingNotARecording, -81001, "not a recording", \
      "the file is not a Tarsa recording (it does not begin with a recording's preamble)") \
    X(c_nKoRecordingNewerVersion, -81002, "newer recording", \
      "the recording was written in a newer format version than this library reads") \
    X(c_nKoRecordingHeadDamaged, -81003, "recording head damaged", \
      "the head of the recording is cut, fails its checksum or is malformed") \
    X(c_nKoRecordingChunkDamaged, -81004, "recording chunk damaged", \
      "a chunk of the recording fails its checksum or does not decode; it is skipped") \
    X(c_nKoRecordingIoError, -81005, "recording file error", \
      "the recording file could not be opened, read or written") \
    X(c_nKoRecordingReadOnly, -81006, "recording read-only", \
      "a played-back recording cannot change what was recorded (setters and commands are refused)") \
    X(c_nKoRecordingNotRecorded, -81007, "not recorded", \
      "the recording holds no value for this query") \
    X(c_nKoRecordingEnd, -81008, "end of recording", \
      "playback reached the end of the recording") \
    X(c_nKoRecordingNotOpen, -81009, "recording not open", \
      "the recording, its writer or its player is not open") \
    X(c_nKoStreamStoppedUnreachable, -79935, "stopped, device not told", \
      "continuous detection was stopped while its link was lost: it ended on the host, the device could not be told") \
    X(c_nKoConnectTimedOut, -79940, "connect timed out", \
      "the device did not accept the TCP connection within the connect time-out") \
    X(c_nKoLinkWaitTimedOut, -79941, "link busy", \
      "the command's time-out ran out while another command held the link; this one was not sent")

/// Further public names of listed codes, `X(alias, constant)`: kept for the
/// hosts that use them.
#define TARSA_STATUS_ALIASES(X) \
    X(c_nKoDetectNotSupported, c_nKoNotSupported)
// clang-format on
