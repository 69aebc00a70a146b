// Random bytes as a recording file: opened, then every chunk read. The first
// input byte chooses how much of the structure is made valid, so that the
// fuzzer gets past the magic and the checksums to the head, index, chunk and
// frame parsing: bit 0 puts a valid preamble and head in front of the rest,
// bit 1 recomputes the checksums of every record header and body it can walk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_pools.h"
#include "record/crc32c.h"
#include "record/recording_head.h"
#include "record/recording_reader.h"

namespace {

void PutRecord(std::vector<uint8_t>& out, uint32_t tag, std::vector<uint8_t> const& body)
{
    SKoRecordingRecordHeader h{tag, 0, static_cast<uint32_t>(body.size()), static_cast<uint32_t>(body.size()),
                               KoCrc32c(0, body.data(), body.size()), 0};
    h.nHeaderCrc = KoCrc32c(0, &h, 20);
    auto const* p = reinterpret_cast<uint8_t const*>(&h);
    out.insert(out.end(), p, p + sizeof(h));
    out.insert(out.end(), body.begin(), body.end());
}

void FixChecksums(std::vector<uint8_t>& file)
{
    size_t at = sizeof(SKoRecordingPreamble);
    while (at <= file.size() && file.size() - at >= sizeof(SKoRecordingRecordHeader)) {
        SKoRecordingRecordHeader h;
        std::memcpy(&h, file.data() + at, sizeof(h));
        const size_t left = file.size() - at - sizeof(h);
        const size_t body = h.nStoredLength <= left ? h.nStoredLength : left;
        h.nBodyCrc = KoCrc32c(0, file.data() + at + sizeof(h), body);
        h.nHeaderCrc = KoCrc32c(0, &h, 20);
        std::memcpy(file.data() + at, &h, sizeof(h));
        at += sizeof(h) + body;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0 || size > c_nFuzzMaxInput) {
        return 0;
    }
    const uint8_t mode = data[0];
    std::vector<uint8_t> file;
    if ((mode & 1) != 0) {
        SKoRecordingPreamble pre{};
        std::memcpy(pre.szMagic, c_szKoRecordingMagic, 8);
        pre.nFormatMajor = 1;
        pre.nPreambleSize = sizeof(pre);
        auto const* p = reinterpret_cast<uint8_t const*>(&pre);
        file.assign(p, p + sizeof(pre));
        SKoRecordingHeadInfo head;
        const uint32_t words[2] = {1, 2};
        head.SetWords(c_nKoSettingExpose, words, 2);
        PutRecord(file, c_nKoRecordTagHead, KoEncodeRecordingHead(head));
    }
    file.insert(file.end(), data + 1, data + size);
    if ((mode & 2) != 0 && file.size() >= sizeof(SKoRecordingPreamble)) {
        FixChecksums(file);
    }
    // An exact-size heap copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.empty() ? 1 : file.size()]);
    if (!file.empty()) {
        std::memcpy(bytes.get(), file.data(), file.size());
    }
    CKoRecordingReader reader;
    if (reader.Open(std::make_unique<CKoRecordingMemorySource>(bytes.get(), file.size()), 1u << 22) != 0) {
        return 0;
    }
    SKoRecordingChunkFrames chunk;
    for (size_t i = 0; i < reader.Chunks().size() && i < 64; ++i) {
        reader.ReadChunk(i, chunk);
    }
    reader.FindChunkByFrame(3);
    reader.FindChunkByTime(0);
    return 0;
}
