// What a recording's head holds, in memory: the fixed part and the settings.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/record/recording_format.h"

struct SKoRecordingSetting {
    uint32_t nKey = 0;
    std::vector<uint8_t> Value;
};

struct SKoRecordingHeadInfo {
    SKoRecordingHead Head{};
    std::vector<SKoRecordingSetting> Settings;

    // A setting of 32-bit words; false when absent or shorter than count words.
    bool GetWords(uint32_t key, uint32_t* words, size_t count) const;
    void SetWords(uint32_t key, uint32_t const* words, size_t count);
};

// The head's body as it is written: the fixed part, then the settings.
std::vector<uint8_t> KoEncodeRecordingHead(SKoRecordingHeadInfo const& info);
// Parses a head body of `length` bytes; false when it is malformed (a fixed
// part shorter than format 1.0's, settings beyond the body).
bool KoDecodeRecordingHead(uint8_t const* body, size_t length, SKoRecordingHeadInfo& info);
