/*
 * Converts a recording's head between SKoRecordingHeadInfo and the byte body stored in the file,
 * which is a fixed part followed by settings, each a small header and its value. The structs are
 * copied byte for byte, which is why a little-endian host is demanded at compile time. Decoding
 * checks each length against the body before using it.
 */
#include "record/recording_head.h"

#include <cstring>

#include "foundation/le_read.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the recording's records are copied whole: the host must be little-endian");

bool SKoRecordingHeadInfo::GetWords(uint32_t key, uint32_t* words, size_t count) const
{
    for (auto const& s : Settings) {
        // A longer value also matches: asking for 3 words needs at least 12 bytes, and anything
        // after them is ignored.
        if (s.nKey == key && s.Value.size() >= count * 4) {
            for (size_t i = 0; i < count; ++i) {
                words[i] = KoReadLE32(s.Value.data() + 4 * i);
            }
            return true;
        }
    }
    return false;
}

void SKoRecordingHeadInfo::SetWords(uint32_t key, uint32_t const* words, size_t count)
{
    std::vector<uint8_t> value(count * 4);
    std::memcpy(value.data(), words, value.size());
    // An existing key is replaced in place, so settings stored through here stay unique and keep
    // their order.
    for (auto& s : Settings) {
        if (s.nKey == key) {
            s.Value = std::move(value);
            return;
        }
    }
    Settings.push_back(SKoRecordingSetting{key, std::move(value)});
}

std::vector<uint8_t> KoEncodeRecordingHead(SKoRecordingHeadInfo const& info)
{
    SKoRecordingHead head = info.Head;
    // Size and count are set from the actual data, whatever the caller left in info.Head.
    head.nHeadSize = sizeof(SKoRecordingHead);
    head.nSettingCount = static_cast<uint32_t>(info.Settings.size());
    std::vector<uint8_t> body(sizeof(head));
    std::memcpy(body.data(), &head, sizeof(head));
    for (auto const& s : info.Settings) {
        SKoRecordingSettingHeader sh{s.nKey, static_cast<uint32_t>(s.Value.size())};
        const size_t at = body.size();
        body.resize(at + sizeof(sh) + s.Value.size());
        std::memcpy(body.data() + at, &sh, sizeof(sh));
        if (!s.Value.empty()) {
            std::memcpy(body.data() + at + sizeof(sh), s.Value.data(), s.Value.size());
        }
    }
    return body;
}

bool KoDecodeRecordingHead(uint8_t const* body, size_t length, SKoRecordingHeadInfo& info)
{
    if (body == nullptr || length < sizeof(SKoRecordingHead)) {
        return false;
    }
    const uint32_t headSize = KoReadLE32(body);
    if (headSize < sizeof(SKoRecordingHead) || headSize > length) {
        return false;
    }
    SKoRecordingHeadInfo out;
    std::memcpy(&out.Head, body, sizeof(SKoRecordingHead));
    // A later minor version may append fixed fields: the settings start after
    // the size the file states.
    size_t at = headSize;
    for (uint32_t i = 0; i < out.Head.nSettingCount; ++i) {
        // at never exceeds length, so the subtraction cannot wrap, whereas adding a length from
        // the file to at could overflow on a narrow size_t.
        if (length - at < sizeof(SKoRecordingSettingHeader)) {
            return false;
        }
        SKoRecordingSettingHeader sh;
        std::memcpy(&sh, body + at, sizeof(sh));
        at += sizeof(sh);
        if (sh.nLength > length - at) {
            return false;
        }
        out.Settings.push_back(SKoRecordingSetting{sh.nKey, std::vector<uint8_t>(body + at, body + at + sh.nLength)});
        at += sh.nLength;
    }
    // The result is handed over only after everything parsed, so on failure info keeps its old
    // contents.
    info = std::move(out);
    return true;
}
