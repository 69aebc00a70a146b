// The payload and reply codecs of the settings table.
#include "device/setting_table.h"

#include <cstring>

#include "device/device_bytes.h"

// Returns the bytes written, with no bounds check of its own; RowsAreValid holds every row's
// encoded size to 32 bytes at compile time.
size_t KoEncodeSetting(SKoSettingRow const& row, SKoSettingValue const* values, unsigned char* out)
{
    unsigned char* at = out;
    // Selector 0 is a real value and is written; only a negative one is left out.
    // KoSettingSet3DModelThres gives 4 bytes for selector 2 and 24 for its doubles, 28 in all.
    if (row.nSelector >= 0) {
        KoWriteU32LE(at, static_cast<uint32_t>(row.nSelector));
        at += 4;
    }
    for (size_t i = 0; i < row.nValues; ++i) {
        switch (row.eCodec) {
        case EKoSettingCodec::Word:
            KoWriteU32LE(at, values[i].nWord);
            at += 4;
            break;
        case EKoSettingCodec::Flag:
            KoWriteU32LE(at, values[i].nWord != 0 ? 1u : 0u);
            at += 4;
            break;
        case EKoSettingCodec::Byte:
            *at++ = static_cast<unsigned char>(values[i].nWord);
            break;
        case EKoSettingCodec::Double: {
            uint64_t bits;
            // Copying the bits avoids an aliasing cast; the low half then goes out first.
            std::memcpy(&bits, &values[i].dValue, sizeof(bits));
            KoWriteU32LE(at, static_cast<uint32_t>(bits));
            KoWriteU32LE(at + 4, static_cast<uint32_t>(bits >> 32));
            at += 8;
            break;
        }
        // A Bytes row still loops nValues times, but values is not read and nothing is written.
        case EKoSettingCodec::None:
        case EKoSettingCodec::Half:
        case EKoSettingCodec::Bytes:
            break;  // no values of their own to encode
        }
    }
    return static_cast<size_t>(at - out);
}

// No reply length is passed, so the caller must supply a buffer that covers the row's reads, and
// nValues entries in words.
void KoDecodeSetting(SKoSettingRow const& row, unsigned char const* reply, uint32_t* words)
{
    for (size_t i = 0; i < row.nValues; ++i) {
        switch (row.eCodec) {
        case EKoSettingCodec::Word:
            words[i] = KoReadLE32(reply + 4 * i);
            break;
        case EKoSettingCodec::Flag:
        case EKoSettingCodec::Byte:
            // A flag takes one byte here, against four when encoded.
            words[i] = reply[i];
            break;
        case EKoSettingCodec::Half:
            words[i] = KoReadLE16(reply + 2 * i);
            break;
        case EKoSettingCodec::None:
        case EKoSettingCodec::Double:
        case EKoSettingCodec::Bytes:
            words[i] = 0;  // not read as words
            break;
        }
    }
}
