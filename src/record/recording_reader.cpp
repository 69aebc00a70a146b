/*
 * Opens a recording, locates its chunks and decodes them one at a time on request. Open checks the
 * preamble and head, then takes the chunk list from the index near the end of the file; if that
 * cannot be used, it walks the records from the front. Either way m_Chunks ends up holding offsets
 * and consecutive frame numbers, which ReadChunk and the two Find methods rely on. Damage found
 * along the way is collected under m_DamageLock, and reading can go on with other chunks.
 */
#include "record/recording_reader.h"

#include <cstring>

#include <zstd.h>

#include "record/crc32c.h"
#include "tarsa/base/log.h"
#include "tarsa/status.h"

namespace {

// A head is a few kilobytes; a larger one is not ours.
const uint32_t c_nMaxHeadBytes = 16u << 20;

bool KnownTag(uint32_t tag)
{
    return tag == c_nKoRecordTagHead || tag == c_nKoRecordTagChunk || tag == c_nKoRecordTagIndex ||
           tag == c_nKoRecordTagClose;
}

bool HeaderIntact(SKoRecordingRecordHeader const& h)
{
    // The checksum covers the header fields before nHeaderCrc. The cheap tag comparison goes first
    // because _Resync runs this test at successive byte positions.
    return KnownTag(h.nTag) && KoCrc32c(0, &h, offsetof(SKoRecordingRecordHeader, nHeaderCrc)) == h.nHeaderCrc &&
           (h.nFlags & ~c_nKoRecordFlagZstd) == 0;
}

}  // namespace

int CKoRecordingReader::Open(char const* path)
{
    auto source = std::make_unique<CKoRecordingFileSource>();
    if (!source->Open(path)) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Recording: cannot open %s", path != nullptr ? path : "(null)");
        return c_nKoRecordingIoError;
    }
    return Open(std::move(source));
}

bool CKoRecordingReader::_ReadHeader(uint64_t offset, SKoRecordingRecordHeader& h) const
{
    return m_pSource->Read(offset, &h, sizeof(h)) && HeaderIntact(h);
}

bool CKoRecordingReader::_ReadBody(uint64_t offset, SKoRecordingRecordHeader const& h,
                                   std::vector<uint8_t>& body) const
{
    const uint64_t size = m_pSource->Size();
    // Written as subtractions so that nothing wraps: in a 1000-byte source, offset 1200 fails the
    // first test, while 1000 - 1200 would become a huge unsigned number and pass the others. It
    // also bounds the allocation below by the size of the source.
    if (offset > size || sizeof(h) > size - offset || h.nStoredLength > size - offset - sizeof(h)) {
        return false;
    }
    body.resize(h.nStoredLength);
    return m_pSource->Read(offset + sizeof(h), body.data(), body.size()) &&
           KoCrc32c(0, body.data(), body.size()) == h.nBodyCrc;
}

void CKoRecordingReader::_NoteDamage(uint64_t offset, uint64_t length, std::string reason)
{
    std::lock_guard<std::mutex> lock(m_DamageLock);
    // Entries are unique by offset, so the first reason noted for a place stands.
    for (auto const& d : m_Damage) {
        if (d.nOffset == offset) {
            return;  // a looped playback reads the chunk again
        }
    }
    KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Recording: %s at offset %llu (%llu bytes skipped)",
                         reason.c_str(), static_cast<unsigned long long>(offset),
                         static_cast<unsigned long long>(length));
    m_Damage.push_back(SKoRecordingDamage{offset, length, std::move(reason)});
}

std::vector<SKoRecordingDamage> CKoRecordingReader::Damage() const
{
    std::lock_guard<std::mutex> lock(m_DamageLock);
    // Returns a copy, so the caller can go through it while other reads add entries.
    return m_Damage;
}

int CKoRecordingReader::Open(std::unique_ptr<IKoRecordingSource> source, uint32_t maxChunkBytes)
{
    m_pSource = std::move(source);
    m_nMaxChunkBytes = maxChunkBytes;
    // Results of a previous Open are dropped first, so one reader can be used for several sources.
    m_Chunks.clear();
    m_nFrameCount = 0;
    m_bClosed = m_bUsedIndex = false;
    m_nCutBytes = 0;
    {
        std::lock_guard<std::mutex> lock(m_DamageLock);
        m_Damage.clear();
    }
    if (!m_pSource) {
        return c_nKoRecordingIoError;
    }
    SKoRecordingPreamble pre{};
    if (!m_pSource->Read(0, &pre, sizeof(pre)) || std::memcmp(pre.szMagic, c_szKoRecordingMagic, 8) != 0 ||
        pre.nFormatMajor == 0) {
        return c_nKoRecordingNotARecording;
    }
    // Only a newer major version is refused; a newer minor one is read.
    if (pre.nFormatMajor > c_nKoRecordingFormatMajor) {
        KoLogUtils::PrintLog(KoLogUtils::c_nLogError, "Recording: format %u.%u is newer than this library's %u.%u",
                             pre.nFormatMajor, pre.nFormatMinor, c_nKoRecordingFormatMajor,
                             c_nKoRecordingFormatMinor);
        return c_nKoRecordingNewerVersion;
    }
    m_nFormatMinor = pre.nFormatMinor;
    SKoRecordingRecordHeader h{};
    std::vector<uint8_t> body;
    // The head is looked for at the size the preamble states, so a longer preamble is accepted.
    // The length limit is tested before _ReadBody, which allocates that many bytes.
    if (pre.nPreambleSize < sizeof(pre) || !_ReadHeader(pre.nPreambleSize, h) || h.nTag != c_nKoRecordTagHead ||
        h.nFlags != 0 || h.nStoredLength != h.nRawLength || h.nStoredLength > c_nMaxHeadBytes ||
        !_ReadBody(pre.nPreambleSize, h, body) || !KoDecodeRecordingHead(body.data(), body.size(), m_Head)) {
        return c_nKoRecordingHeadDamaged;
    }
    const uint64_t first = static_cast<uint64_t>(pre.nPreambleSize) + sizeof(h) + h.nStoredLength;
    // The index spares reading through the whole file; walking is the fallback for recordings that
    // were cut off or whose index is unusable.
    if (!_TryIndex(first)) {
        m_Chunks.clear();
        _Walk(first);
    }
    for (auto const& c : m_Chunks) {
        m_nFrameCount += c.nFrameCount;
    }
    return 0;
}

// Works backwards from the end of the file: the close record has a fixed length, so its place is
// known, and it gives the offset of the index. Members are set only after every check has passed,
// so on false the caller can start walking from a clean list.
bool CKoRecordingReader::_TryIndex(uint64_t firstRecord)
{
    const uint64_t size = m_pSource->Size();
    const uint64_t closeLength = sizeof(SKoRecordingRecordHeader) + sizeof(SKoRecordingClose);
    if (size < firstRecord || size - firstRecord < closeLength + sizeof(SKoRecordingRecordHeader)) {
        return false;
    }
    const uint64_t closeAt = size - closeLength;
    SKoRecordingRecordHeader h{};
    std::vector<uint8_t> body;
    // No damage is noted here, because a recording that was never closed simply has no close
    // record at this place.
    if (!_ReadHeader(closeAt, h) || h.nTag != c_nKoRecordTagClose || h.nStoredLength != sizeof(SKoRecordingClose) ||
        h.nRawLength != h.nStoredLength || !_ReadBody(closeAt, h, body)) {
        return false;
    }
    SKoRecordingClose close;
    std::memcpy(&close, body.data(), sizeof(close));
    const uint64_t indexAt = close.nIndexOffset;
    // The index must fill the space up to the close record exactly, and its body must be a whole
    // number of entries.
    if (indexAt < firstRecord || indexAt > closeAt || closeAt - indexAt < sizeof(h) || !_ReadHeader(indexAt, h) ||
        h.nTag != c_nKoRecordTagIndex || h.nFlags != 0 || h.nRawLength != h.nStoredLength ||
        h.nStoredLength % sizeof(SKoRecordingIndexEntry) != 0 || closeAt - indexAt - sizeof(h) != h.nStoredLength ||
        !_ReadBody(indexAt, h, body)) {
        _NoteDamage(indexAt, 0, "index record damaged; chunks found by walking the file");
        return false;
    }
    std::vector<SKoRecordingIndexEntry> entries(body.size() / sizeof(SKoRecordingIndexEntry));
    if (!entries.empty()) {
        std::memcpy(entries.data(), body.data(), body.size());
    }
    uint64_t next = firstRecord;
    uint64_t frames = 0;
    for (auto const& e : entries) {
        const uint64_t minimum = sizeof(SKoRecordingRecordHeader) + sizeof(SKoRecordingChunkSummary);
        // Entries must be in file order without overlapping, and their numbering must have no
        // gaps: after chunks of 100 and 50 frames the next one has to start at frame 150.
        if (e.nOffset < next || e.nOffset > indexAt || indexAt - e.nOffset < minimum || e.nFrameCount == 0 ||
            e.nFirstFrame != frames) {
            _NoteDamage(indexAt, 0, "index does not match the file; chunks found by walking the file");
            return false;
        }
        next = e.nOffset + minimum;
        frames += e.nFrameCount;
    }
    m_Chunks = std::move(entries);
    m_Close = close;
    m_bClosed = true;
    m_bUsedIndex = true;
    return true;
}

// Searches byte by byte for the next intact record header. 0 means none was found, which is
// unambiguous because offset 0 belongs to the preamble.
uint64_t CKoRecordingReader::_Resync(uint64_t from) const
{
    const uint64_t size = m_pSource->Size();
    const size_t window = 64 * 1024;
    // Each read extends one header beyond the window, so a header that starts at byte 65,530 and
    // crosses the 65,536 boundary is still seen whole. Starts from 65,536 on are left to the next
    // window.
    std::vector<uint8_t> buf(window + sizeof(SKoRecordingRecordHeader));
    for (uint64_t at = from; at < size && size - at >= sizeof(SKoRecordingRecordHeader); at += window) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
        if (!m_pSource->Read(at, buf.data(), n)) {
            return 0;
        }
        for (size_t i = 0; i + sizeof(SKoRecordingRecordHeader) <= n && i < window; ++i) {
            SKoRecordingRecordHeader h;
            std::memcpy(&h, buf.data() + i, sizeof(h));
            if (HeaderIntact(h) && h.nTag != c_nKoRecordTagHead) {
                return at + i;
            }
        }
    }
    return 0;
}

// Rebuilds the chunk list by stepping from record to record, noting damage and going on where an
// intact header follows. An index record met on the way is passed over.
void CKoRecordingReader::_Walk(uint64_t pos)
{
    const uint64_t size = m_pSource->Size();
    const uint64_t hs = sizeof(SKoRecordingRecordHeader);
    uint64_t frames = 0;
    while (pos < size) {
        SKoRecordingRecordHeader h{};
        // Too few bytes for a header are counted as a cut-off end, not as damage.
        if (size - pos < hs) {
            m_nCutBytes = size - pos;
            break;
        }
        if (!_ReadHeader(pos, h) || h.nTag == c_nKoRecordTagHead) {
            // Searching from pos + 1 guarantees progress, even when the rejected record is a
            // well-formed head in the wrong place.
            const uint64_t next = _Resync(pos + 1);
            if (next == 0) {
                _NoteDamage(pos, size - pos, "record header damaged, no intact record after it");
                break;
            }
            _NoteDamage(pos, next - pos, "record header damaged");
            pos = next;
            continue;
        }
        if (h.nStoredLength > size - pos - hs) {
            m_nCutBytes = size - pos;  // the writer was stopped while writing this record
            break;
        }
        if (h.nTag == c_nKoRecordTagChunk) {
            SKoRecordingChunkSummary s{};
            // The summary lies uncompressed in front of the frames, so it can be read without
            // decompressing. The frame count is held against the raw size: 2400 bytes after the
            // summary have room for at most 100 headers of 24 bytes. The body checksum is left to
            // ReadChunk.
            if (h.nStoredLength < sizeof(s) || h.nRawLength < sizeof(s) || !m_pSource->Read(pos + hs, &s, sizeof(s)) ||
                s.nFrameCount == 0 || s.nFrameCount > (h.nRawLength - sizeof(s)) / sizeof(SKoRecordingFrameHeader)) {
                _NoteDamage(pos, hs + h.nStoredLength, "chunk summary damaged");
            } else {
                // Numbered by what was found: a chunk lost before this one
                // does not leave a gap the player would wait for.
                m_Chunks.push_back(SKoRecordingIndexEntry{pos, frames, s.nFrameCount, 0, s.nFirstMonoNs, s.nLastMonoNs});
                // If chunks of 100, 80 and 60 frames were written and the middle one is lost, the
                // last starts at frame 100, not 180.
                frames += s.nFrameCount;
            }
        } else if (h.nTag == c_nKoRecordTagClose) {
            std::vector<uint8_t> body;
            if (h.nStoredLength == sizeof(SKoRecordingClose) && _ReadBody(pos, h, body)) {
                std::memcpy(&m_Close, body.data(), sizeof(m_Close));
                m_bClosed = true;
            }
        }
        // Also reached after a damaged summary, since the header was intact and its length still
        // leads to the next record. The sum stays within size because of the length test above.
        pos += hs + h.nStoredLength;
    }
}

// Decodes chunk i into raw bytes plus a table of frames pointing into them. Any failure leaves
// both empty and returns an error; the chunk itself stays in m_Chunks, so the numbering of the
// others does not shift.
int CKoRecordingReader::ReadChunk(size_t i, SKoRecordingChunkFrames& out)
{
    out.Data.clear();
    out.Frames.clear();
    if (!m_pSource || i >= m_Chunks.size()) {
        return c_nKoRecordingNotOpen;
    }
    SKoRecordingIndexEntry const& e = m_Chunks[i];
    SKoRecordingRecordHeader h{};
    std::vector<uint8_t> body;
    const uint32_t summarySize = sizeof(SKoRecordingChunkSummary);
    // The minimum lengths are tested before the subtraction, which would otherwise wrap. The chunk
    // limit caps what a header can make the decompression below allocate.
    if (!_ReadHeader(e.nOffset, h) || h.nTag != c_nKoRecordTagChunk || h.nStoredLength < summarySize ||
        h.nRawLength < summarySize || h.nRawLength - summarySize > m_nMaxChunkBytes) {
        _NoteDamage(e.nOffset, 0, "chunk header damaged");
        return c_nKoRecordingChunkDamaged;
    }
    if (!_ReadBody(e.nOffset, h, body)) {
        _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk checksum mismatch");
        return c_nKoRecordingChunkDamaged;
    }
    SKoRecordingChunkSummary s;
    std::memcpy(&s, body.data(), sizeof(s));
    // The count may come from the index, which is a separate record, so it is compared with the
    // chunk's own before frames are numbered from it.
    if (s.nFrameCount != e.nFrameCount) {
        _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk does not match the index");
        return c_nKoRecordingChunkDamaged;
    }
    const size_t rawArea = h.nRawLength - summarySize;
    uint8_t const* stored = body.data() + summarySize;
    const size_t storedArea = body.size() - summarySize;
    if ((h.nFlags & c_nKoRecordFlagZstd) != 0) {
        // zstd reports an unknown size or an error as values near the top of the 64-bit range.
        // rawArea comes from a 32-bit length, so these fail the comparison as well.
        const unsigned long long content = ZSTD_getFrameContentSize(stored, storedArea);
        if (content != rawArea) {
            _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk does not decompress to its stated size");
            return c_nKoRecordingChunkDamaged;
        }
        out.Data.resize(rawArea);
        const size_t n = ZSTD_decompress(out.Data.data(), out.Data.size(), stored, storedArea);
        if (ZSTD_isError(n) || n != rawArea) {
            out.Data.clear();
            _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk does not decompress");
            return c_nKoRecordingChunkDamaged;
        }
    } else {
        if (storedArea != rawArea) {
            _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk lengths disagree");
            return c_nKoRecordingChunkDamaged;
        }
        out.Data.assign(stored, stored + storedArea);
    }
    size_t at = 0;
    const size_t fh = sizeof(SKoRecordingFrameHeader);
    // Every frame has its 24-byte header: a count beyond that is damage, not
    // something to reserve room for.
    if (s.nFrameCount > out.Data.size() / fh) {
        out.Data.clear();
        _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk frames do not match its summary");
        return c_nKoRecordingChunkDamaged;
    }
    out.Frames.reserve(s.nFrameCount);
    // Two frames of 10 and 20 bytes take 24 + 10 + 24 + 20 = 78 bytes: their data start at offsets
    // 24 and 58, and at ends on 78.
    while (at < out.Data.size() && out.Frames.size() < s.nFrameCount) {
        SKoRecordingFrameHeader f;
        if (out.Data.size() - at < fh) {
            break;
        }
        std::memcpy(&f, out.Data.data() + at, fh);
        at += fh;
        if (f.nLength > out.Data.size() - at) {
            break;
        }
        SKoRecordingChunkFrames::SKoFrame frame;
        frame.nMonoNs = f.nMonoNs;
        frame.nWallNs = f.nWallNs;
        // The number comes from the chunk list, so it follows the renumbering done by _Walk.
        frame.nNumber = e.nFirstFrame + out.Frames.size();
        frame.nOffset = at;
        frame.nLength = f.nLength;
        out.Frames.push_back(frame);
        at += f.nLength;
    }
    // Both tests are needed: the first catches frames that break off early, the second catches
    // bytes left over after the last one.
    if (out.Frames.size() != s.nFrameCount || at != out.Data.size()) {
        out.Data.clear();
        out.Frames.clear();
        _NoteDamage(e.nOffset, sizeof(h) + h.nStoredLength, "chunk frames do not match its summary");
        return c_nKoRecordingChunkDamaged;
    }
    return 0;
}

size_t CKoRecordingReader::FindChunkByFrame(uint64_t n) const
{
    for (size_t i = 0; i < m_Chunks.size(); ++i) {
        // The lower bound is tested first, so the subtraction cannot wrap. A chunk starting at 100
        // with 50 frames holds 149 but not 150. No match gives the number of chunks, which callers
        // must test before indexing.
        if (n >= m_Chunks[i].nFirstFrame && n - m_Chunks[i].nFirstFrame < m_Chunks[i].nFrameCount) {
            return i;
        }
    }
    return m_Chunks.size();
}

size_t CKoRecordingReader::FindChunkByTime(int64_t monoNs) const
{
    for (size_t i = 0; i < m_Chunks.size(); ++i) {
        // Finds the first chunk that ends at or after the given time, so a time between two chunks
        // gives the later one. With chunks ending at 1000 and 2000, 1000 gives 0, 1500 gives 1,
        // and 2001 gives 2, meaning none.
        if (m_Chunks[i].nLastMonoNs >= monoNs) {
            return i;
        }
    }
    return m_Chunks.size();
}
