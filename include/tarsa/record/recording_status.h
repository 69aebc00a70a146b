// Status codes of recording and playback (0 is success).
#pragma once

#include <cstdint>

enum : int32_t {
    c_nKoRecordingNotARecording = -81001,  ///< the file does not begin with a recording's preamble
    c_nKoRecordingNewerVersion = -81002,   ///< written in a newer major format version than this library reads
    c_nKoRecordingHeadDamaged = -81003,    ///< the head record is cut, fails its checksum or is malformed
    c_nKoRecordingChunkDamaged = -81004,   ///< a chunk fails its checksum or does not decode (it is skipped)
    c_nKoRecordingIoError = -81005,        ///< the file could not be opened, read or written
    c_nKoRecordingReadOnly = -81006,       ///< a playback device cannot change what was recorded
    c_nKoRecordingNotRecorded = -81007,    ///< the recording holds no value for this query
    c_nKoRecordingEnd = -81008,            ///< playback reached the end of the recording
    c_nKoRecordingNotOpen = -81009,        ///< the writer or player is not open
};
